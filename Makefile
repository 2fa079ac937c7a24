# Front door: make test | make run | make bench | make fuzz | make deps
#             make install | make uninstall | make deb

# Every Debian package the project needs, in one place: what building and
# testing need (make deps, before build, test and run), and what only the
# package check and the benchmarks need, installed by those targets alone.
PACKAGES = cmake ninja-build g++ libgtest-dev libbenchmark-dev libsdl2-dev libx11-dev libxext-dev libwayland-dev \
           xvfb weston x11-apps x11-utils xdotool xclip openbox imagemagick desktop-file-utils zlib1g-dev \
           hyperfine time strace clang-format \
           clang libclang-rt-14-dev dpkg-dev file bash-completion
DEB_PACKAGES   = lintian
BENCH_PACKAGES = gnuplot-nox rust-coreutils

JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
BUILD   ?= build
RELEASE  = $(BUILD)/release
ASAN     = $(BUILD)/asan
TSAN     = $(BUILD)/tsan
BENCH    = $(BUILD)/bench
FUZZ     = $(BUILD)/fuzz
PREFIX  ?= /opt/vyr
DEB_PREFIX = /opt/vyr
CMAKE    = cmake -G Ninja -Wno-dev
CTEST    = ctest --output-on-failure -j $(JOBS) --timeout 60

# "install" is also a folder's name: without .PHONY, make install would find
# it up to date.
.PHONY: all deps deb-deps bench-deps build test run bench fuzz clean install uninstall deb

all: build

# $(call need,packages): installs the missing ones as root, or else prints
# the one apt-get line to run.
define need
	@missing=""; for p in $(1); do \
	    dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -z "$$missing" ]; then exit 0; fi; \
	if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	else \
	    echo "missing packages; run:"; echo "  sudo apt-get install$$missing"; exit 1; \
	fi
endef

deps:
	$(call need,$(PACKAGES))

deb-deps:
	$(call need,$(DEB_PACKAGES))

bench-deps:
	$(call need,$(BENCH_PACKAGES))

# $(call prefix,dir): the release build configured to install under dir (the
# clock's default data directory is built from it), unless it already is.
define prefix
	@case "$(1)" in /*) ;; *) echo "PREFIX must be an absolute path: $(1)"; exit 2 ;; esac
	@grep -qxF 'CMAKE_INSTALL_PREFIX:PATH=$(1)' $(RELEASE)/CMakeCache.txt 2>/dev/null || \
	    $(CMAKE) -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=RelWithDebInfo '-DCMAKE_INSTALL_PREFIX=$(1)'
endef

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

# The clock and what it is built from, nothing else: no test, no benchmark.
run: deps $(RELEASE)/build.ninja
	cmake --build $(RELEASE) -j $(JOBS) --target purrdial
	vyr="$(CURDIR)/share" exec $(RELEASE)/bin/purrdial

bench: deps bench-deps
	$(CMAKE) -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH) -j $(JOBS)
	bench/run.sh $(BENCH)

fuzz: deps
	CC=clang CXX=clang++ $(CMAKE) -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYR_FUZZ=ON
	cmake --build $(FUZZ) -j $(JOBS)
	fuzz/run.sh $(FUZZ)

# PREFIX (default /opt/vyr) and DESTDIR as usual; make uninstall with the
# same two removes exactly what make install put there.
install: deps
	$(call prefix,$(PREFIX))
	cmake --build $(RELEASE) -j $(JOBS)
	sh cmake/install.sh install $(RELEASE) $(BUILD)/installed '$(DESTDIR)' '$(PREFIX)'

uninstall:
	sh cmake/install.sh uninstall $(RELEASE) $(BUILD)/installed '$(DESTDIR)' '$(PREFIX)'

# build/vyr_<version>_amd64.deb, checked by lintian: no error but the one
# every package under /opt gets.
deb: deps deb-deps
	$(call prefix,$(DEB_PREFIX))
	cmake --build $(RELEASE) -j $(JOBS)
	rm -rf $(BUILD)/deb $(BUILD)/vyr_*_amd64.deb
	cd $(RELEASE) && cpack -G DEB -B $(abspath $(BUILD))/deb
	mv $(BUILD)/deb/vyr_*_amd64.deb $(BUILD)/
	lintian --fail-on error --suppress-tags dir-or-file-in-opt $(BUILD)/vyr_*_amd64.deb

clean:
	rm -rf $(BUILD)
