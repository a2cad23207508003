// A port driver for the fuzz targets: in place of a device, the port reads
// from a script of bytes held in memory, handed out `chunk` bytes per read.
// Once the script is used up every read reports nothing at once, so the line
// layer returns TIMEOUT without waiting.  Output is collected.
#pragma once

#include <cstddef>
#include <cstdint>

// Replaces the script; the line layer's input block is emptied too.  A chunk
// of 0 counts as 1.
void set_port_script(const uint8_t* data, std::size_t size, std::size_t chunk);
// Bytes of the script not yet handed to the line layer.
std::size_t port_script_left();

// What the line layer has written since the last clear (at most kOutputLimit
// bytes are kept; *overflow tells whether more came).
constexpr std::size_t kOutputLimit = 65536;
const uint8_t* port_output(std::size_t* size, bool* overflow);
void clear_port_output();
