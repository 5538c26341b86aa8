/*
 * Holds the console's expected help output as two string constants shared by the console tests.
 * HELP_OF_HELP is the entry for the help command alone. ALL_HELP is the full listing: a heading
 * and HELP_OF_HELP, followed by every other command's entry. Each entry is a one-line summary with
 * indented usage lines under it. Commands without arguments, such as exit, clear and info, have
 * only the summary. The tests compare these texts byte for byte, so any wording change in the
 * console must be copied here.
 */
#pragma once
// The console's help texts as an administrator reads them.

#include <string>

namespace skarvelons::test::console_texts {

// Reused inside ALL_HELP so the help entry is written once. Running `help help` must print exactly
// this.
inline const std::string HELP_OF_HELP =
    "help - prints help text\n"
    "   help: Prints the help text of all comamnds.\n"
    "   help <COMMAND>: Prints the help text of a particular command.\n";

// The order of entries must match the console's listing. The literals are split only to keep
// source lines short, and no printed line breaks at those splits.
inline const std::string ALL_HELP =
    "Showing help of all commands:\n" + HELP_OF_HELP +
    "exit - exits the server\n"
    "clear - clears the screen (you can also do this with Ctrl+L)\n"
    "add - adds a new game server\n"
    "   add <ID>:<PATH>: Loads a game server from PATH with optional ID. If ID isn't given, \"default\" is used, "
    "which routes everything else to it.\n"
    "   add <ID>:<PATH> <PRIVACY> Adds a game server with given privacy config.\n"
    "remove - removes an existing game server\n"
    "   remove <ID>: Removes the game server with id of ID.\n"
    "reload - reloads the configuration of an existing game server\n"
    "   reload <ID>: Creates a new game server using the configuration file from the server with ID. Then replaces "
    "that server with the newly loaded server on success, preserving all routing information.\n"
    "rename - change a game server's id\n"
    "   rename <ID> <NEW_ID>: Renames the game server ID to NEW_ID. ID must be an existing game server and NEW_ID "
    "must not already be used.\n"
    "privacy - change server privacy config\n"
    "   privacy: Prints default privacy config for newly created servers.\n"
    "   privacy <PRIVACY>: Sets default privacy config for newly created servers.\n"
    "   privacy <ID> <PRIVACY>: Changes the privacy config of an existing game server.\n"
    "status - prints information about running game servers\n"
    "   status: Prints the status of all game servers, published servers and publications accepted.\n"
    "   status <ID>: Prints information about a server with the id of ID.\n"
    "cert - updates certificate information\n"
    "   cert <CERT_PATH> <KEY_PATH>: Updates the TLS certificate used by the server, taking paths to files in the "
    "PEM format.\n"
    "info - prints the publicly available build information about the server\n"
    "message - sends a message to users in the game\n"
    "   message <MESSAGE>: Sends a message to all game servers.\n"
    "   message <IDS> <MESSAGE>: Sends a message to the servers with game ids as provided in the previous "
    "arguments.\n";

}  // namespace skarvelons::test::console_texts
