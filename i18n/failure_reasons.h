// The reasons inside failure messages in the user's language. The engine and the system explain a
// failure in English ("cannot read /photos/a.png: the PNG file is truncated (its end chunk is
// missing)", "cannot write /out/b.jpg: Permission denied"); an error box whose first line is
// translated shows them in the same language, with the file name, the numbers and the system's
// own error code (ENOENT, ERROR_ACCESS_DENIED, ...) kept. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace orv {

// message with each line that ends in a known English reason (a file that is missing, refused,
// on a read-only or full file system, truncated or damaged, in no known format, a FIFO or device
// instead of a file, a picture above the pixel limit; a model file refused or failing its check,
// a download the server or the network failed), alone or behind "cannot read FILE: ",
// "cannot write FILE: ", "cannot use FILE as the model: ", "cannot download ADDRESS: " and the
// like, put into language (a code of SUPPORTED_LANGUAGES, either
// case). Everything else stays as it is: other lines, reasons without a translation, and the
// whole message for English or an unknown language.
std::string translate_failure_reasons(std::string_view message, std::string_view language);

// message, the line of a download that the network failed ("cannot download ADDRESS: Host
// example.org not found"), with the network's words replaced by the reason that network_error (a
// QNetworkReply::NetworkError) stands for, in the English translate_failure_reasons knows and
// with the code's name: "cannot download ADDRESS: no server of that name was found; is the
// computer online? (HostNotFoundError)". Qt words these failures in the language of its own
// translation at that moment, which no shape matches; the code is the stable handle. Any other
// message or code stays as it is.
std::string with_network_reason(std::string_view message, int network_error);

}  // namespace orv
