# The man pages, make install, the Debian package, the README's simulator recipe and the
# systemd units, each checked by a shell script from outside, as an operator would use them.
set(NIMBORAX_INSTALL_TESTS ${CMAKE_SOURCE_DIR}/tests/install)
add_test(NAME man_pages
  COMMAND sh ${NIMBORAX_INSTALL_TESTS}/man_pages_test.sh ${NIMBORAX_MAN_DIR}
          $<TARGET_FILE:nimborax> $<TARGET_FILE:nimborax-sim> ${CMAKE_SOURCE_DIR}/man
          ${PROJECT_VERSION})
add_test(NAME simulator_recipe
  COMMAND sh ${NIMBORAX_INSTALL_TESTS}/sim_recipe_test.sh ${CMAKE_SOURCE_DIR}
          $<TARGET_FILE_DIR:nimborax>)
set_tests_properties(simulator_recipe PROPERTIES TIMEOUT 180)
add_test(NAME unit_security
  COMMAND sh ${NIMBORAX_INSTALL_TESTS}/unit_security_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(man_pages simulator_recipe unit_security PROPERTIES LABELS install)
# make deb, make install and make demo build the programs in a directory apart from this
# one, as an operator's build is: the three share one such build, made once by make deb
# (install_build), and take turns in it. The sanitizer build has nothing to add to them.
if(NOT NIMBORAX_SANITIZE)
  set(NIMBORAX_INSTALL_BUILD ${CMAKE_BINARY_DIR}/install-build)
  add_test(NAME install_build
    COMMAND sh ${NIMBORAX_INSTALL_TESTS}/shared_build.sh ${CMAKE_SOURCE_DIR} ${NIMBORAX_INSTALL_BUILD})
  add_test(NAME make_install
    COMMAND sh ${NIMBORAX_INSTALL_TESTS}/install_test.sh ${CMAKE_SOURCE_DIR} ${NIMBORAX_INSTALL_BUILD})
  add_test(NAME debian_package
    COMMAND sh ${NIMBORAX_INSTALL_TESTS}/deb_test.sh ${CMAKE_SOURCE_DIR} ${NIMBORAX_INSTALL_BUILD})
  add_test(NAME make_demo
    COMMAND sh ${NIMBORAX_INSTALL_TESTS}/demo_test.sh ${CMAKE_SOURCE_DIR} ${NIMBORAX_INSTALL_BUILD})
  # Whole calls as the unit makes them; the sanitizers' runtime has system calls of its own.
  add_test(NAME service_calls
    COMMAND sh ${NIMBORAX_INSTALL_TESTS}/service_call_test.sh ${CMAKE_SOURCE_DIR}
            $<TARGET_FILE_DIR:nimborax>)
  set_tests_properties(service_calls PROPERTIES LABELS install TIMEOUT 280)
  set_tests_properties(install_build PROPERTIES FIXTURES_SETUP install_build)
  set_tests_properties(make_install debian_package make_demo PROPERTIES
    FIXTURES_REQUIRED install_build)
  set_tests_properties(install_build make_install debian_package make_demo PROPERTIES
    LABELS install RESOURCE_LOCK install_build TIMEOUT 280)
endif()
