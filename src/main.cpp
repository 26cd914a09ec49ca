#include "base/malloc_tuning.hpp"
#include "startup/run.hpp"

// A development build (TRAWLEX_PAGE_FROM_DEV_SERVER) takes its page from the development server;
// it is the only difference, so such a build is this one file compiled again.
int main(int argc, char** argv) {
    trawlex::base::limit_malloc_arenas();
#ifdef TRAWLEX_PAGE_FROM_DEV_SERVER
    return trawlex::startup::run(argc, argv, trawlex::startup::PageSource::DevServer);
#else
    return trawlex::startup::run(argc, argv);
#endif
}
