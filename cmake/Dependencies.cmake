find_package(Qt5 5.15 REQUIRED COMPONENTS Core Network Gui Qml)
find_package(Boost 1.74 REQUIRED)  # property_tree is header-only
find_package(PkgConfig REQUIRED)
# polyclipping's .pc file carries an empty version, so none is asked for.
pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
pkg_check_modules(CJSON REQUIRED IMPORTED_TARGET libcjson)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
