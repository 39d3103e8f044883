# make run   installs what is missing, builds and opens the application window
# make test  installs what is missing, builds and runs every test
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build test run clean

all: build

deps:
	@sh tools/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: build
	@if [ -z "$${DISPLAY:-}" ] && [ -z "$${WAYLAND_DISPLAY:-}" ]; then \
	  echo "make run: there is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot open."; \
	  echo "  Run it from a desktop session, or under a virtual display: xvfb-run -a $(BUILD)/tavrelorrin"; \
	  echo "  The back end works without a window: $(BUILD)/tavrelorrin-cli get_app_security_status"; \
	  exit 1; \
	fi
	@$(BUILD)/tavrelorrin

clean:
	rm -rf $(BUILD)
