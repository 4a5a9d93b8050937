/*
 * Answers two questions about a device's log event by its ordinal: which text describes it and
 * whether it counts as a success. The texts sit in an array indexed by the ordinal, and the
 * successes are bits of one 64-bit constant. Both functions check the ordinal first, since the
 * event may hold any byte a device sent.
 */
#include "protocol/event_catalogue.h"

#include <array>
#include <cstdint>

namespace portico {
namespace {

// The order must match TLogEvent exactly, because position is the only link between the two:
// pleDoorExitButton is 21 and finds the text at index 21. A new event needs its text at the same
// position and a larger array size; an entry left out at the end would silently become an empty
// text.
constexpr std::array<TextView, 51> EventTexts = {
    u"İzin verildi",
    u"İzin verildi (Giriş yaptı)",
    u"İzin verildi (Çıkış yaptı)",
    u"İzin verilmedi (Kişi tanımlı değil)",
    u"Giriş engellendi (Kişi tanımlı değil)",
    u"Çıkış engellendi (Kişi tanımlı değil)",
    u"İzin verilmedi (Zaman dilimi dışında)",
    u"İzin verilmedi (Zaman kısıtlaması)",
    u"Kontör bitti",
    u"İzin verilmedi (Hatalı şifre girişi)",
    u"İzin verildi (Giriş)",
    u"İzin verildi (Çıkış)",
    u"Çıkış isteği engellendi (Giriş yapmadan çıkmaya çalıştı)",
    u"Giriş isteği engellendi (Çıkış yapmadan girmeye çalıştı)",
    u"İzin verilmedi (Kapı hizmet dışı)",
    u"Kapı açık kaldı",
    u"İzin verilmedi (Ana kapıdan geçmemiş)",
    u"Kapı zorla açıldı",
    u"Erişim bölgesine giriş limiti dolmuş",
    u"Kapı açıldı",
    u"Kapı kapandı",
    u"Buton ile geçiş",
    u"Acil durum butonuna basılmış",
    u"Yangın sensörü aktif",
    u"Alarm sensörü aktif",
    u"Pano kapağı açıldı",
    u"Ekstra Sensör 1 aktif",
    u"Ekstra Sensör 2 aktif",
    u"Geçiş yapmadı (Uygun olmayan geçiş kontrolü)",
    u"Bağlantı koptu",
    u"Yeniden bağlandı",
    u"Cihaz açıldı",
    u"İzin verilmedi (Kişinin grup limiti doldu)",
    u"İzin verilmedi (Kişinin bugün geçiş izni yok)",
    u"İzin verilmedi (Zaman dilimindeki geçiş hakkı bitti)",
    u"İzin verilmedi (Günlük geçiş hakkı bitti)",
    u"İzin verilmedi (Kapıyı kullanım süresi bitti)",
    u"İzin verilmedi (Kapıyı kullanım süresi içindeki geçiş hakkı bitti)",
    u"Kapının 1.sensöründen giriş sinyali alındı",
    u"Kapının 1.sensöründen çıkış sinyali alındı",
    u"Kapının 2.sensöründen giriş sinyali alındı",
    u"Kapının 2.sensöründen çıkış sinyali alındı",
    u"Kapının exit sensöründen giriş sinyali alındı",
    u"Kapının exit sensöründen çıkış sinyali alındı",
    u"Kapı kapatıldı (Zorla açılmıştı)",
    u"Kapı kapatıldı (Açık unutulmuştu)",
    u"Kapı alarm sensörü aktif",
    u"Kapı alarm sensörü pasif",
    u"Cihaz saatinde sorun var",
    u"İzin verildi (Kart ve şifre ile geçti)",
    u"İzin verildi (Şifre ile geçti)",
};

// Bit n stands for the event with ordinal n.
constexpr std::uint64_t SuccessEvents =
    (1ULL << pleAccessSuccessful) | (1ULL << pleUserInside) | (1ULL << pleUserOutside) |
    (1ULL << pleAntiPassbackEntry) | (1ULL << pleAntiPassbackExit) | (1ULL << pleDoorExitButton) |
    (1ULL << pleCounterSensor1In) | (1ULL << pleCounterSensor1Out) | (1ULL << pleCounterSensor2In) |
    (1ULL << pleCounterSensor2Out) | (1ULL << pleCounterSensorExitIn) |
    (1ULL << pleCounterSensorExitOut) | (1ULL << plePassedWithCardAndPassword) |
    (1ULL << plePassedWithPassword);

}  // namespace

// The view refers to a string literal, so it stays valid for the whole run and callers need not
// copy it.
TextView EventText(TLogEvent Event) {
  const auto Ordinal = static_cast<std::size_t>(Event);
  return Ordinal < EventTexts.size() ? EventTexts[Ordinal] : TextView{};
}

bool IsSuccessLogEvent(TLogEvent Event) {
  const auto Ordinal = static_cast<unsigned>(Event);
  // Shifting a 64-bit value by 64 or more is undefined, so the range test must come first.
  // Ordinals 51 to 63 pass it but have no bit set, and so give false.
  return Ordinal < 64 && ((SuccessEvents >> Ordinal) & 1U) != 0;
}

}  // namespace portico
