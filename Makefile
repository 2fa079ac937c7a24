# Front door: make test | make run | make bench | make fuzz | make deps

# Every Debian package the project needs, in one place.
PACKAGES = cmake ninja-build g++ libgtest-dev libbenchmark-dev libsdl2-dev libx11-dev \
           xvfb x11-apps xdotool xclip imagemagick hyperfine time \
           clang libclang-rt-14-dev strace

JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
BUILD   ?= build
RELEASE  = $(BUILD)/release
ASAN     = $(BUILD)/asan
TSAN     = $(BUILD)/tsan
BENCH    = $(BUILD)/bench
FUZZ     = $(BUILD)/fuzz
CMAKE    = cmake -G Ninja -Wno-dev
CTEST    = ctest --output-on-failure -j $(JOBS) --timeout 900

.PHONY: all deps build test run bench fuzz clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -z "$$missing" ]; then exit 0; fi; \
	if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	else \
	    echo "missing packages; run:"; echo "  sudo apt-get install$$missing"; exit 1; \
	fi

$(RELEASE)/build.ninja:
	$(CMAKE) -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(RELEASE)/build.ninja
	cmake --build $(RELEASE) -j $(JOBS)

test: build
	$(CTEST) --test-dir $(RELEASE)
	$(CMAKE) -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DVYR_SANITIZE=address
	cmake --build $(ASAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	    $(CTEST) --test-dir $(ASAN)
	$(CMAKE) -S . -B $(TSAN) -DCMAKE_BUILD_TYPE=Debug -DVYR_SANITIZE=thread
	cmake --build $(TSAN) -j $(JOBS)
	@# The whole suite, so that no test that starts threads (in itself or in
	@# the program it runs) is left out; all but the one that counts relay's
	@# writes through ptrace: the sanitizer's runtime writes to a descriptor
	@# of its own as every instrumented program starts.
	TSAN_OPTIONS=halt_on_error=1 $(CTEST) --test-dir $(TSAN) \
	    -E '^Relay\.RaisesOneInterruptPerDelBeforeItsBlockIsWritten$$'

run: build
	@if [ -x $(RELEASE)/bin/purrdial ]; then \
	    vyr="$(CURDIR)/share" exec $(RELEASE)/bin/purrdial; \
	else \
	    echo "purrdial is not built yet"; \
	fi

bench: deps
	$(CMAKE) -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH) -j $(JOBS)
	bench/run.sh $(BENCH)

fuzz: deps
	CC=clang CXX=clang++ $(CMAKE) -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYR_FUZZ=ON
	cmake --build $(FUZZ) -j $(JOBS)
	fuzz/run.sh $(FUZZ)

clean:
	rm -rf $(BUILD)
