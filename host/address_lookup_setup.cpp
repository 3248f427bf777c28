/*
 * Runs the place-search key setup as a windowless command. When the option is present, a coroutine
 * on the event loop passes standard input to AddressLookup and turns its answer into exit code 0
 * or 1.
 */
#include "address_lookup_setup.h"

#include "headless_command.h"
#include "retail/services/address_lookup.h"

#include <cstdio>

namespace {

QCoro::Task<int> storePlacesKeyFromStdin(QStringList)
{
    const QString text = readStandardInput();
    const AddressLookup::KeySetup r = co_await AddressLookup::instance().storeKey(text);
    if (!r.ok) {
        fprintf(stderr, "address-lookup setup: %s\n", qPrintable(r.message));
        co_return 1;
    }
    printf("address-lookup setup: %s\n", qPrintable(r.message));
    co_return 0;
}

} // namespace

std::optional<int> runAddressLookupSetupIfAsked(int argc, char* argv[])
{
    if (!hasOption(argc, argv, "--address-lookup-setup")) {
        // No value lets the caller carry on with a normal start; even exit code 0 is a value and
        // ends the program.
        return std::nullopt;
    }
    return runHeadless(argc, argv, &storePlacesKeyFromStdin);
}
