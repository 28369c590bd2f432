# The man pages, make install, the Debian package and the README's simulator recipe, each
# checked by a shell script from outside, as an operator would use them.
set(NIMBORAX_INSTALL_TESTS ${CMAKE_SOURCE_DIR}/tests/install)
add_test(NAME man_pages
  COMMAND sh ${NIMBORAX_INSTALL_TESTS}/man_pages_test.sh ${NIMBORAX_MAN_DIR}
          $<TARGET_FILE:nimborax> $<TARGET_FILE:nimborax-sim> ${CMAKE_SOURCE_DIR}/man
          ${PROJECT_VERSION})
add_test(NAME simulator_recipe
  COMMAND sh ${NIMBORAX_INSTALL_TESTS}/sim_recipe_test.sh ${CMAKE_SOURCE_DIR}
          $<TARGET_FILE_DIR:nimborax>)
set_tests_properties(simulator_recipe PROPERTIES TIMEOUT 180)
set_tests_properties(man_pages simulator_recipe PROPERTIES LABELS install)
# These build the programs again, each in a directory of its own as make install, make deb
# and make demo do; the sanitizer build has nothing to add to them.
if(NOT NIMBORAX_SANITIZE)
  add_test(NAME make_install COMMAND sh ${NIMBORAX_INSTALL_TESTS}/install_test.sh ${CMAKE_SOURCE_DIR})
  add_test(NAME debian_package COMMAND sh ${NIMBORAX_INSTALL_TESTS}/deb_test.sh ${CMAKE_SOURCE_DIR})
  add_test(NAME make_demo COMMAND sh ${NIMBORAX_INSTALL_TESTS}/demo_test.sh ${CMAKE_SOURCE_DIR})
  set_tests_properties(make_install debian_package make_demo PROPERTIES TIMEOUT 280 LABELS install)
endif()
