#pragma once
// The whole process: logging, the configuration checks, then client mode or the window.

namespace trawlex::startup {

// Where the window's page comes from: the files compiled into the executable, or (a development
// build) the development server of the configuration.
enum class PageSource { CompiledIn, DevServer };

// The process's exit code. In window mode it returns only if the window could not start; once
// the window has been closed the process ends inside (no shutdown work is done).
int run(int argc, char** argv, PageSource page = PageSource::CompiledIn);

}  // namespace trawlex::startup
