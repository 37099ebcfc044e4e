#include "main/daemon_cmd.hpp"

#include <unistd.h>

#include "daemon/service/deliver.hpp"
#include "daemon/service/loop.hpp"
#include "daemon/service/service.hpp"

namespace qenc::cli {

std::expected<void, DriverError> run_daemon(const Commands::Daemon&) {
    daemon::QenService service;
    // Taken before anything is opened, so only the editor's descriptors can
    // receive streamed bundles.
    service.streams.inherited = daemon::inherited_descriptors();
    if (auto ended = daemon::run_service_loop(service, STDIN_FILENO, STDOUT_FILENO); !ended) {
        return std::unexpected(error_from_message(ended.error().message));
    }
    return {};
}

}  // namespace qenc::cli
