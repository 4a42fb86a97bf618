# Packages a user installs (docs/packaging.md):
#   make package-windows   build-windows/dist/KeloOffice-<version>-win64.zip
# test-package-windows checks the zip and runs its program under Wine.

KELO_VERSION  := $(shell sed -n 's/.*kVersion = "\(.*\)";/\1/p' host/src/lib/identity.hpp)
WIN_ZIP       := $(WIN_DIR)/dist/KeloOffice-$(KELO_VERSION)-win64.zip

.PHONY: package-windows test-package-windows
TEST_TARGETS += test-package-windows

package-windows: windows
	packaging/windows/make-zip.sh $(WIN_DIR)/bin $(KELO_VERSION) $(WIN_DIR)/dist

test-package-windows: package-windows
	env $(WIN_ENV) packaging/tests/test-zip.sh $(WIN_ZIP) $(WIN_DIR)/bin
