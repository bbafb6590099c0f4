# The two set-up commands: `make run` and `make test`. Both install missing Debian packages first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DSOLVANE_WERROR=ON
endif

# Configures and builds tree $(1) with CMake options $(2).
define configure_and_build
	cmake -S . -B $(1) $(2) $(CMAKE_FLAGS)
	cmake --build $(1) -j $(JOBS)
endef

.PHONY: deps build build-asan build-tsan check check-desktop-fonts format-check run test test-asan \
	test-tsan test-desktop-fonts bench fuzz clean

deps:
	@bash tools/install-deps.sh

build: deps
	$(call configure_and_build,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)

build-asan: deps
	$(call configure_and_build,build-asan,-DCMAKE_BUILD_TYPE=Debug -DSOLVANE_SANITIZE=address)

build-tsan: deps
	$(call configure_and_build,build-tsan,-DCMAKE_BUILD_TYPE=Debug -DSOLVANE_SANITIZE=thread)

# The tests of tree $(BUILD) as it is built. A test that hangs fails after TEST_TIMEOUT seconds
# instead of taking all of CI's time; the slowest, the end-to-end window test, takes about 200 s
# under ThreadSanitizer on a loaded machine.
TEST_TIMEOUT ?= 900
CTEST_FLAGS ?=
check:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout $(TEST_TIMEOUT) $(CTEST_FLAGS)

# The tests that draw text once more, with the fonts of a GNOME or KDE desktop laid over the
# machine's (as root, in a private mount namespace; nothing is installed).
check-desktop-fonts:
	bash tests/run-with-desktop-fonts.sh $(BUILD) --output-on-failure -j $(JOBS) --timeout $(TEST_TIMEOUT)

test-desktop-fonts: build
	@$(MAKE) --no-print-directory check-desktop-fonts

run: build
	$(BUILD)/AppDir/usr/bin/orvik-setup-utility

# Every C++ file as .clang-format lays it out.
format-check: deps
	@bash tools/check-format.sh

test: build format-check
	@$(MAKE) --no-print-directory check
	@$(MAKE) --no-print-directory check-desktop-fonts

# The real package managers' tier runs Debian's managers, and the accessibility tier mostly the
# AT-SPI services and pyatspi, which no sanitizer build changes: they run once, under `make test`.
# The window itself, with its accessibility module, runs in every window test under both.
test-asan: build-asan
	@LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan-suppressions.txt \
		$(MAKE) --no-print-directory check BUILD=build-asan CTEST_FLAGS="-LE 'real-managers|accessibility'"

test-tsan: build-tsan
	@$(MAKE) --no-print-directory check BUILD=build-tsan CTEST_FLAGS="-LE 'real-managers|accessibility'"

# libFuzzer targets built with clang in their own tree, each run for FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
fuzz: deps
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 \
		-DSOLVANE_SANITIZE=fuzzer $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	bash fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

bench: build
	$(BUILD)/bench/solvane_bench

clean:
	rm -rf build build-asan build-tsan build-fuzz
