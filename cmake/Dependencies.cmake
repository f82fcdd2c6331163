find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Network Qml)
find_package(Boost 1.74 REQUIRED)  # property_tree is header-only
find_package(PkgConfig REQUIRED)
# The clipping library, for the targets that use it (hvpathplan privately,
# hvgeometry and hvrenderdata); each links PkgConfig::POLYCLIPPING itself.
# polyclipping's .pc file carries an empty version, so none is asked for.
pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
pkg_check_modules(CJSON REQUIRED IMPORTED_TARGET libcjson)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
# The web client keeps the automatic sign-in's password in the desktop's
# credential store.
find_package(Qt5Keychain REQUIRED)
if(HV_BUILD_TESTS)
    # The tests' fake web service: an HTTPS server on loopback whose
    # certificates are made with OpenSSL when the tests start.
    pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
    find_package(OpenSSL 3 REQUIRED)
    # Signal spies and bounded waits in the tests of Qt objects.
    find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
endif()
