// Card numbers kept out of every file: a card number is 13 to 19 digits that pass the Luhn check,
// typed in one run ("4111111111111111") or in groups joined by separators ("4111 1111 1111 1111",
// "4111-1111-1111-1111", "4111.1111.1111.1111"; a separator is a blank, a dash, a dot or a control
// byte such as a tab or a line break). Its digits between the first six and the last four become "*";
// the separators stay. Every run of whole groups is tried, so digits before or after a number (a date,
// an amount) do not hide it. A single run of more than 19 digits is not a card number and stays.
#pragma once
#include <string>
#include <string_view>

namespace zelto {

std::string MaskCardNumbers(std::string_view text);

}  // namespace zelto
