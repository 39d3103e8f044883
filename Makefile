# make run      installs what is missing, builds and opens the application window
# make test     installs what is missing, builds and runs every test: the main
#               build's, then in $(ASAN_BUILD) the back end's tests under
#               AddressSanitizer and UndefinedBehaviorSanitizer and every fuzz
#               target for a few seconds (the two builds compile side by side)
# make fuzz     builds $(ASAN_BUILD) and runs every fuzz target for FUZZ_SECONDS
#               seconds, FUZZ_JOBS targets at a time, e.g. make fuzz FUZZ_SECONDS=3600;
#               an input taking over FUZZ_INPUT_TIMEOUT seconds counts as a hang
# make soak     builds and runs the full soak: 52 weeks of the busy-year data set
#               through the command-line driver with faults injected (see tests/soak)
# make install  builds and installs the program for the current user only:
#               ~/.local/bin, a menu entry and icons in the user's XDG folders,
#               so that the self-updater can replace it without administrator rights
BUILD ?= build
ASAN_BUILD ?= build-asan
SANITIZE_CXX ?= clang++-19
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= 3
FUZZ_INPUT_TIMEOUT ?= 10
BINDIR ?= $(HOME)/.local/bin
DATADIR ?= $(if $(XDG_DATA_HOME),$(XDG_DATA_HOME),$(HOME)/.local/share)
ICONDIR = $(DATADIR)/icons/hicolor

.PHONY: all deps build build-asan test fuzz soak run install clean

all: build

deps:
	@sh tools/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Sanitize -DCMAKE_CXX_COMPILER=$(SANITIZE_CXX) > /dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

# The two builds run at once: the main build's front end leaves most cores
# free for a while, and the sanitizer build fills them.
test: deps
	@$(MAKE) --no-print-directory -j 2 build build-asan
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

fuzz: build-asan
	@cd $(ASAN_BUILD) && FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_INPUT_TIMEOUT=$(FUZZ_INPUT_TIMEOUT) ctest --output-on-failure -L fuzz -j $(FUZZ_JOBS) \
	  --timeout $$(( $(FUZZ_SECONDS) + 600 ))

soak: build
	@python3 tests/soak/weekly_soak.py --cli $(BUILD)/tavrelorrin-cli --datagen $(BUILD)/tavrelorrin-datagen \
	  --profile busy-year --weeks 52

run: build
	@if [ -z "$${DISPLAY:-}" ] && [ -z "$${WAYLAND_DISPLAY:-}" ]; then \
	  echo "make run: there is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot open."; \
	  echo "  Run it from a desktop session, or under a virtual display: xvfb-run -a $(BUILD)/tavrelorrin"; \
	  echo "  The back end works without a window: $(BUILD)/tavrelorrin-cli get_app_security_status"; \
	  exit 1; \
	fi
	@$(BUILD)/tavrelorrin

install: build
	@mkdir -p $(BINDIR) $(DATADIR)/applications $(ICONDIR)/32x32/apps $(ICONDIR)/128x128/apps $(ICONDIR)/256x256/apps
	@install -m 755 $(BUILD)/tavrelorrin $(BINDIR)/tavrelorrin
	@install -m 644 config/icons/32x32.png $(ICONDIR)/32x32/apps/tavrelorrin.png
	@install -m 644 config/icons/128x128.png $(ICONDIR)/128x128/apps/tavrelorrin.png
	@install -m 644 config/icons/128x128@2x.png $(ICONDIR)/256x256/apps/tavrelorrin.png
	@sed 's|@BINDIR@|$(BINDIR)|' config/tavrelorrin.desktop.in > $(DATADIR)/applications/tavrelorrin.desktop
	@chmod 644 $(DATADIR)/applications/tavrelorrin.desktop
	@-update-desktop-database -q $(DATADIR)/applications 2>/dev/null || true
	@echo "Installed $(BINDIR)/tavrelorrin and its menu entry ($(DATADIR)/applications/tavrelorrin.desktop)."

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
