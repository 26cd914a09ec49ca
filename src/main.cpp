#include "base/log.hpp"

int main() {
    trawlex::base::log::init_from_env();
    return 0;
}
