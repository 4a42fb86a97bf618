# Packages a user installs (docs/packaging.md):
#   make package           build/dist/kelo-office-installer_<version>_amd64.deb
#   make package-windows   build-windows/dist/KeloOffice-<version>-win64.zip
# The .deb is packed from the normal build (BUILD_DIR): one build serves the
# build tree and the package. test-package installs it into a throw-away Debian 12 root
# made from a debootstrap cached in PKG_CACHE (about 200 MB, plus the
# dependencies' downloads); test-package-windows checks the zip under Wine.

KELO_VERSION  := $(shell sed -n 's/.*kVersion = "\(.*\)";/\1/p' host/src/lib/identity.hpp)
PKG_CACHE     ?= /var/cache/kelo-office-installer
DEB_FILE      := $(BUILD_DIR)/dist/kelo-office-installer_$(KELO_VERSION)_amd64.deb
WIN_ZIP       := $(WIN_DIR)/dist/KeloOffice-$(KELO_VERSION)-win64.zip

.PHONY: package package-windows test-package test-package-windows
TEST_TARGETS += test-package test-package-windows

package: build
	packaging/linux/make-deb.sh $(BUILD_DIR) $(BUILD_DIR)/dist $(KELO_VERSION)

package-windows: windows
	packaging/windows/make-zip.sh $(WIN_DIR)/bin $(KELO_VERSION) $(WIN_DIR)/dist

test-package: package
	packaging/tests/test-deb.sh $(DEB_FILE) $(PKG_CACHE)

test-package-windows: package-windows
	env $(WIN_ENV) packaging/tests/test-zip.sh $(WIN_ZIP) $(WIN_DIR)/bin
