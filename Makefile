# nimborax: `make` builds the two programs, `make install` installs them, `make demo` tries them
# against the simulator; `make test` builds and runs every test. Run as root, each first
# installs the Debian packages it needs: the programs need only a compiler, CMake and make;
# the test toolchain is installed only for test, sanitize, fuzz, bench and deb.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# make install: where to (GNU layout under PREFIX), and a staging root in front of it.
PREFIX ?= /usr/local
DESTDIR ?=
# The demo builds the programs where plain make does, so that the README's simulator recipe
# finds them there afterwards; the package has a directory of its own.
DEMO_BUILD ?= $(BUILD)
DEB_BUILD ?= build-deb
# The sub-makes that CMake's build runs say nothing of the directories they enter.
MAKEFLAGS += --no-print-directory

.PHONY: all programs deps build test demo sanitize fuzz bench install deb clean

all: programs

# The two programs alone, tests off; a build directory that make test configured before is
# configured again without them (and make test turns them on again).
programs:
	@sh scripts/install-deps.sh build
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DNIMBORAX_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target nimborax nimborax-sim

deps:
	@sh scripts/install-deps.sh

# Everything, the tests and benchmarks included.
build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DNIMBORAX_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	@$(MAKE) --no-print-directory test BUILD=build-sanitize CMAKE_FLAGS="-DNIMBORAX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

# The demo needs only a compiler and CMake; the build's chatter goes to a log shown on failure.
demo:
	@sh scripts/install-deps.sh build
	@echo "building nimborax and nimborax-sim in $(DEMO_BUILD)/"
	@sh scripts/quiet.sh $(DEMO_BUILD)/build.log cmake -S . -B $(DEMO_BUILD) $(CMAKE_FLAGS) -DNIMBORAX_TESTS=OFF
	@sh scripts/quiet.sh $(DEMO_BUILD)/build.log cmake --build $(DEMO_BUILD) -j $(JOBS) --target nimborax nimborax-sim
	@sh scripts/demo.sh $(DEMO_BUILD)

# The libFuzzer harnesses of tests/fuzz, built with clang in their own build directory, each
# run for FUZZ_SECONDS at once; fails on any finding (kept under build-fuzz/fuzz-findings/).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	@sh scripts/install-deps.sh fuzz
	@cmake -S . -B $(FUZZ_BUILD) -DNIMBORAX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@sh tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: build
	@sh bench/run.sh $(BUILD)

# Both programs, their man pages, the README and the examples (docs under share/doc/nimborax);
# tests off, as for plain make.
install:
	@sh scripts/install-deps.sh build
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DNIMBORAX_TESTS=OFF -DCMAKE_INSTALL_PREFIX="$(PREFIX)" >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --strip

# A Debian package of the same files under /usr, built with Debian's hardening flags.
deb: export DEB_BUILD_MAINT_OPTIONS = hardening=+all
deb:
	@sh scripts/install-deps.sh deb
	@sh scripts/quiet.sh $(DEB_BUILD)/build.log cmake -S . -B $(DEB_BUILD) -DNIMBORAX_TESTS=OFF \
	  -DNIMBORAX_DEBIAN=ON -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)"
	@sh scripts/quiet.sh $(DEB_BUILD)/build.log cmake --build $(DEB_BUILD) -j $(JOBS)
	@rm -f $(DEB_BUILD)/*.deb
	@sh scripts/quiet.sh $(DEB_BUILD)/build.log cpack -G DEB --config $(DEB_BUILD)/CPackConfig.cmake -B $(DEB_BUILD)
	@ls $(DEB_BUILD)/*.deb

clean:
	rm -rf $(BUILD) build-sanitize build-fuzz $(DEMO_BUILD) $(DEB_BUILD)
