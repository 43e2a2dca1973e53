// The symbol table written beside a .COM (nm -n -S).
#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "pcmodel/machine.h"

namespace pcm {

Symbols::Symbols(const std::string& path) {
    std::ifstream f(path);
    if (!f) {
        throw std::runtime_error("cannot read symbol table " + path);
    }
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream l(line);
        std::vector<std::string> w;
        for (std::string t; l >> t;) {
            w.push_back(t);
        }
        if (w.size() == 3) {
            syms_.push_back({w[2], uint32_t(std::stoul(w[0], nullptr, 16)), std::nullopt});
        } else if (w.size() == 4) {
            syms_.push_back({w[3], uint32_t(std::stoul(w[0], nullptr, 16)), uint32_t(std::stoul(w[1], nullptr, 16))});
        }
    }
}
bool Symbols::has(const std::string& n) const {
    return std::any_of(syms_.begin(), syms_.end(), [&](auto& s) { return s.name == n; });
}
const Symbols::Symbol& Symbols::find(const std::string& n) const {
    for (auto& s : syms_) {
        if (s.name == n) {
            return s;
        }
    }
    throw std::out_of_range("no symbol " + n);
}
uint32_t Symbols::operator[](const std::string& n) const { return find(n).address; }
uint32_t Symbols::size(const std::string& n) const {
    const Symbol& s = find(n);
    if (!s.size) {
        throw std::out_of_range("symbol " + n + " has no size");
    }
    return *s.size;
}

}  // namespace pcm
