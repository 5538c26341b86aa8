// Process entry: parse the command line, set up logging and the TLS library,
// run the chosen mode, and turn its outcome into the exit status.

#include "cli/cli.hpp"
#include "log/log.hpp"
#include "modes/crypto_provider.hpp"
#include "modes/run.hpp"

int main(int argc, char** argv) {
    using namespace skarvelons;

    // Help, version and usage errors end here (status 0 or 2), before any log line.
    auto cli = Cli::parse(argc, argv);
    if (!cli) return cli.error();

    log::init_from_env();
    modes::install_crypto_provider();

    auto result = run(std::move(cli->command));
    if (!result) {
        log::error("skarvelons", "{}", result.error());
        return 1;
    }
    return 0;
}
