# The front door: `make demo` and `make test`. Everything else is reachable
# from the README.
JOBS ?= $(shell nproc)
# Wine's programs wait on its server between processes, which leaves a core
# idle now and then: one job more keeps them busy (a fifth faster on 2 cores).
WINE_JOBS ?= $(shell echo $$(( $(JOBS) + 1 )))
# Seconds each fuzz target runs in `make fuzz`.
FUZZ_SECONDS ?= 60

.PHONY: all deps build build-linux build-win32 build-asan build-fuzz test fuzz demo clean

all: build

deps:
	@bash scripts/install-deps.sh

build-linux: deps
	@test -f build/linux-i386/build.ninja || cmake --preset linux-i386 >/dev/null
	cmake --build --preset linux-i386 -j $(JOBS)

build-win32: deps
	@test -f build/win32/build.ninja || cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS)

# The native suite again under AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer.
build-asan: deps
	@test -f build/linux-i386-asan/build.ninja || cmake --preset linux-i386-asan >/dev/null
	cmake --build --preset linux-i386-asan -j $(JOBS)

# The libFuzzer targets (clang; the code under test under AddressSanitizer
# and UndefinedBehaviorSanitizer); fuzz/README.md tells what each checks.
build-fuzz: deps
	@test -f build/fuzz/build.ninja || cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

build: build-linux build-win32

# Both targets are built before either runs its tests: the Linux suite
# compares the drawing layer against Wine's GDI in the Windows build.
# The fuzz targets run last, all at once for 20 s each, so that a regression
# in what they check shows here too.
test: build build-asan build-fuzz
	ctest --preset win32 -j $(WINE_JOBS) --no-tests=error
	ctest --preset linux-i386 -j $(JOBS) --no-tests=error
	ctest --preset linux-i386-asan -j $(JOBS) --no-tests=error
	bash fuzz/run.sh 20

# Every fuzz target at once, FUZZ_SECONDS each; a finding fails.
fuzz: build-fuzz
	bash fuzz/run.sh $(FUZZ_SECONDS)

# Only what the demo runs (the CMake target demo), not the whole preset;
# the script installs what is missing first.
demo:
	bash scripts/demo.sh

clean:
	rm -rf build out

# The routines timed beside their anchors, modrun play's voices and its run
# against fluidsynth, and the instructions counted under callgrind
# (bench/README.md).
.PHONY: bench bench-instructions
bench: build-linux
	build/linux-i386/bin/korvath_bench --benchmark_repetitions=5 \
	  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.05
	build/linux-i386/bin/play_bench --benchmark_repetitions=5 --benchmark_min_time=0.2
	bash bench/play_vs_fluidsynth.sh build/linux-i386

bench-instructions: build-linux
	bash bench/instructions.sh build/linux-i386
