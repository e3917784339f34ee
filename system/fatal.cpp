/*
 * Turns the exception being handled into text by throwing it again and letting the catch clauses
 * choose, with the general one last.
 */
#include "system/fatal.h"

#include <cstdio>
#include <exception>
#include <new>

namespace kes {

std::string failure_message(std::string_view lead) {
    try {
        // With no exception being handled, this ends the program through std::terminate.
        throw;
    } catch (const Fatal& e) {
        return e.what();
    } catch (const std::bad_alloc&) {
        return "memory full\n";
    } catch (const std::length_error&) {
        return "memory full\n";
    } catch (const std::exception& e) {
        return std::string(lead) + e.what() + "\n";
    }
}

int print_failure(std::string_view lead) {
    const std::string message = failure_message(lead);
    std::fputs(message.c_str(), stdout);
    std::fflush(stdout);
    return 1;
}

}  // namespace kes
