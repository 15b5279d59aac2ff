# The front door: `make demo` and `make test`. Everything else is reachable
# from the README.
JOBS ?= $(shell nproc)

.PHONY: all deps build build-linux build-win32 build-asan test demo clean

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

build: build-linux build-win32

# Both targets are built before either runs its tests: the Linux suite
# compares the drawing layer against Wine's GDI in the Windows build.
test: build build-asan
	ctest --preset win32 -j $(JOBS) --no-tests=error
	ctest --preset linux-i386 -j $(JOBS) --no-tests=error
	ctest --preset linux-i386-asan -j $(JOBS) --no-tests=error

demo: build-linux
	bash scripts/demo.sh

clean:
	rm -rf build out

# The routines timed beside their anchors, and their instructions counted
# under callgrind (bench/README.md).
.PHONY: bench bench-instructions
bench: build-linux
	build/linux-i386/bin/korvath_bench --benchmark_repetitions=5 \
	  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.05

bench-instructions: build-linux
	bash bench/instructions.sh build/linux-i386
