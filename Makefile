# The user's front door. Every goal first makes sure the Debian packages are
# there (scripts/install-deps), then builds with CMake + Ninja into build/.
#
#   make          build the firmware images (build/target) and the simulator (build/host)
#   make test     build everything and run every test
#   make demo     run the firmware image on the simulated board
#   make bench    simulator and firmware figures
#
# The target build is made twice: build/target (MIPS32) and
# build/target-mips16 (the firmware's C and C++ in MIPS16e, the compressed
# instruction set); the tests check both. MIPS16=1 runs the demos and the
# bench on the MIPS16e images.

JOBS ?= $(shell nproc)
HOST := build/host
TARGET := build/target
TARGET_MIPS16 := build/target-mips16
MIPS16 ?= 0
IMAGES := $(if $(filter 1,$(MIPS16)),$(TARGET_MIPS16),$(TARGET))

.PHONY: all deps host target test demo demo-gfx demo-console bench clean

all: host

deps:
	@scripts/install-deps

$(HOST)/build.ninja: | deps
	cmake -S . -B $(HOST) -G Ninja -DCMAKE_BUILD_TYPE=Release

$(TARGET)/build.ninja: | deps
	cmake -S . -B $(TARGET) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mipsel-m4k.cmake

$(TARGET_MIPS16)/build.ninja: | deps
	cmake -S . -B $(TARGET_MIPS16) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mipsel-m4k.cmake \
	  -DTRUNDOR_MIPS16=ON

target: deps $(TARGET)/build.ninja $(TARGET_MIPS16)/build.ninja
	cmake --build $(TARGET) -j $(JOBS)
	cmake --build $(TARGET_MIPS16) -j $(JOBS)

# The host build's end-to-end tests run the target images, so target comes first.
host: target $(HOST)/build.ninja
	cmake --build $(HOST) -j $(JOBS)

test: host
	ctest --test-dir $(HOST) --output-on-failure -j $(JOBS)

# The graphics test card in its four orientations: one screenshot in each
# card's second on the panel (the cards start about 0.4 s after reset, one
# a second, each drawn in under 0.2 s).
GFX_CARD_MS := 1000 2000 3000 4000
demo-gfx: host
	@mkdir -p out
	@k=0; for t in $(GFX_CARD_MS); do \
	  $(HOST)/trundor-sim run $(IMAGES)/gfx-demo.elf --for $${t}ms --quiet --png out/gfx-demo-$$k.png || exit 1; \
	  echo "out/gfx-demo-$$k.png"; k=$$((k + 1)); \
	done

# The serial console image wired to this terminal: type a line, see it come
# back; Ctrl-] quits.
demo-console: host
	$(HOST)/trundor-sim run $(IMAGES)/console-demo.elf --terminal

# The trundor image on the simulated board while both inputs sweep their
# range: the report lines (motor states and the status text) on the
# terminal; the panel, the pins and the run record in out/.
demo: host
	@mkdir -p out
	$(HOST)/trundor-sim run $(IMAGES)/trundor.elf --scenario demos/scenarios/sweep.json \
	  --vcd out/demo.vcd --json out/demo.json --png out/demo.png
	@echo "out/demo.png out/demo.vcd out/demo.json"

# Image size (beside the other instruction set's), per-cycle figures of the
# drive thread and simulator speed, against the goals.
bench: host
	$(HOST)/trundor-bench $(IMAGES)/trundor.elf $(if $(filter 1,$(MIPS16)),$(TARGET),$(TARGET_MIPS16))/trundor.elf

clean:
	rm -rf build out
