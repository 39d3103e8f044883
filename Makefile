# make run   installs what is missing, builds and starts the application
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
	@echo "The window is not part of this build yet. Drive the back end with the command-line driver:"
	@echo "  $(BUILD)/tavrelorrin-cli get_settings"
	@echo "  $(BUILD)/tavrelorrin-cli get_app_security_status"
	@$(BUILD)/tavrelorrin-cli get_app_security_status

clean:
	rm -rf $(BUILD)
