#include <span>

#include "lib/start_app.hpp"

int main(int argc, char** argv) { return vorna::start_app(std::span<char*>(argv, static_cast<std::size_t>(argc))); }
