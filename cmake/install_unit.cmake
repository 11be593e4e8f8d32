# Installs the systemd unit ${VELMORA_UNIT} into lib/systemd/system under the install prefix, with its
# /usr/bin and /usr/lib/velmora paths moved under that prefix.
file(READ "${VELMORA_UNIT}" unit)
string(REPLACE "/usr/bin/" "${CMAKE_INSTALL_PREFIX}/bin/" unit "${unit}")
string(REPLACE "/usr/lib/velmora/" "${CMAKE_INSTALL_PREFIX}/lib/velmora/" unit "${unit}")
set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/systemd/system/velmora-host.service")
message(STATUS "Installing: ${target}")
file(WRITE "${target}" "${unit}")
