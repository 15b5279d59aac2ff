# The front door: `make demo` and `make test`. Everything else is reachable
# from the README.
JOBS ?= $(shell nproc)
PRESETS := linux-i386 win32

.PHONY: all deps build test demo clean $(addprefix build-,$(PRESETS))

all: build

deps:
	@bash scripts/install-deps.sh

build-%: deps
	@test -f build/$*/build.ninja || cmake --preset $* >/dev/null
	cmake --build --preset $* -j $(JOBS)

build: $(addprefix build-,$(PRESETS))

# Both targets are built before either runs its tests: the Linux suite
# compares the drawing layer against Wine's GDI in the Windows build.
test: build
	ctest --preset win32 -j $(JOBS)
	ctest --preset linux-i386 -j $(JOBS)

demo: build
	bash scripts/demo.sh

clean:
	rm -rf build out
