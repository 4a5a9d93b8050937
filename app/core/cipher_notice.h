// What the operator hears when a request's blocks or parts did not fit the cipher
// setting: the likely cause and the setting to look at, in the words of the programs'
// options and of the window's controls.
#pragma once

#include "protocol/cipher_doubt.h"

#include <string>
#include <vector>

namespace portico::app {

// One sentence per kind of doubt the request gave, in the order of TCipherDoubtKind, each
// naming the blocks and parts of that kind in the order read:
//   the block "b" looks enciphered but the cipher is off: start with --crypto (the
//   window: "Kriptolu işlem yap")
//   the block "b" deciphered to nothing and does not look enciphered: does the device
//   encipher? If not, start without --crypto (the window: untick "Kriptolu işlem yap")
//   the enciphered parts "SA" and "MT" deciphered to nothing: is the password the
//   device's? (--password or --password-file; the window: "Device Password")
// UTF-8; nothing for no doubts.
std::vector<std::string> CipherNotices(const std::vector<TCipherDoubt>& Doubts);

}  // namespace portico::app
