// Text that went through a wrong conversion once or twice, made with iconv
// as the accident happens in life, comes back exactly; clean text is never
// touched.
#include "conversion/repair/repair.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/charsets/pipe_run.h"

namespace vesmira {
namespace {

const std::vector<std::string> kSentences = {
    "Trečiadienį Vyriausybė patvirtino naują šilumos kainų nustatymo tvarką.\n",
    "Opozicijos atstovai teigia, kad „tai tik rinkiminis pažadas, o ne reforma“.\n",
    "Kelininkai įspėja, kad naktį keliai bus slidūs, ypač tiltuose ir viadukuose.\n",
    "ŠIAULIŲ ŽEMĖS ŪKIO MOKYKLA\nŽąsys ūžė.\n",
};

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// iconv's conversion, or nothing when it refuses.
std::optional<std::string> Iconv(const std::string& from, const std::string& to, const std::string& bytes) {
  const auto r = test::RunWithInput({"iconv", "-f", from, "-t", to}, bytes);
  if (!r.started || r.exit_code != 0) return std::nullopt;
  return r.out;
}

// The sentence written in `original`, then read as each wrong reading and
// saved as UTF-8.
std::optional<std::string> Accident(const std::string& sentence, std::string_view original,
                                    const std::vector<std::string_view>& readings) {
  auto bytes = Iconv("UTF-8", std::string(original), sentence);
  for (const auto reading : readings) {
    if (!bytes) return std::nullopt;
    bytes = Iconv(std::string(reading), "UTF-8", *bytes);
  }
  return bytes;
}

void ExpectRepaired(const std::string& sentence, const std::string& damaged, const RepairChain& chain) {
  const RepairFinding f = FindRepair(Bytes(damaged));
  ASSERT_TRUE(f.found) << DescribeRepair(chain) << ": " << damaged;
  std::string repaired, reason;
  ASSERT_TRUE(UndoRepair(f.chain, Bytes(damaged), &repaired, &reason)) << reason;
  EXPECT_EQ(repaired, sentence) << DescribeRepair(chain) << " taken for " << DescribeRepair(f.chain);
  EXPECT_GE(f.confidence, 0.5);
}

TEST(Repair, OneWrongReadingComesBack) {
  if (!Iconv("UTF-8", "UTF-8", "x")) GTEST_SKIP() << "no iconv here";
  int made = 0;
  for (const auto original : {"UTF-8", "WINDOWS-1257", "CP775", "ISO-8859-13", "ISO-8859-4"}) {
    for (const auto reading : RepairReadings()) {
      if (reading == original) continue;
      for (const auto& sentence : kSentences) {
        const auto damaged = Accident(sentence, original, {reading});
        if (!damaged || *damaged == sentence) continue;  // iconv refused, or nothing happened
        ExpectRepaired(sentence, *damaged, {original, {reading}});
        ++made;
      }
    }
  }
  EXPECT_GT(made, 150);
}

TEST(Repair, TwoWrongReadingsComeBack) {
  if (!Iconv("UTF-8", "UTF-8", "x")) GTEST_SKIP() << "no iconv here";
  struct Case {
    std::string_view original;
    std::vector<std::string_view> readings;
  } cases[] = {
      {"UTF-8", {"WINDOWS-1252", "WINDOWS-1252"}}, {"UTF-8", {"WINDOWS-1257", "WINDOWS-1252"}},
      {"UTF-8", {"ISO-8859-1", "ISO-8859-13"}},    {"CP775", {"WINDOWS-1257", "WINDOWS-1252"}},
      {"WINDOWS-1257", {"WINDOWS-1252", "WINDOWS-1251"}}, {"UTF-8", {"WINDOWS-1251", "WINDOWS-1252"}},
  };
  int made = 0;
  for (const auto& c : cases) {
    for (const auto& sentence : kSentences) {
      // glibc's iconv refuses what its tables leave undefined ("č" is C4 8D,
      // and 8D has no character in Windows-1252): that accident needs Windows.
      const auto damaged = Accident(sentence, c.original, c.readings);
      if (!damaged) continue;
      ExpectRepaired(sentence, *damaged, {c.original, c.readings});
      ++made;
    }
  }
  EXPECT_GT(made, 12);
}

// Windows' own reading gives the bytes its code page leaves undefined a
// character of the same value: "š" (C5 A1) read as Windows-1257 there is
// "Å" and U+00A1, which glibc's table would not have made; "į" (C4 AF) is
// "ÄÆ" in Windows-1257 alone.
TEST(Repair, WindowsOwnReadingOfTheGapsComesBack) {
  const std::string damaged =
      "Labas, \xC3\x85\xC2\xA1iandien \xC3\x84\xC3\x86 mokykl\xC3\x84\xE2\x80\xA6 \xC3\x84\xE2\x80\x94jo "
      "\xC3\x85\xC2\xBE\xC3\x84\xE2\x80\xA6sys.\n";
  ASSERT_FALSE(Iconv("UTF-8", "WINDOWS-1257", "Å¡")) << "glibc's table has a character at A1 now";
  const RepairFinding f = FindRepair(Bytes(damaged));
  ASSERT_TRUE(f.found);
  EXPECT_EQ(DescribeRepair(f.chain), "UTF-8 read as WINDOWS-1257, saved as UTF-8");
  std::string repaired, reason;
  ASSERT_TRUE(UndoRepair(f.chain, Bytes(damaged), &repaired, &reason)) << reason;
  EXPECT_EQ(repaired, "Labas, šiandien į mokyklą ėjo žąsys.\n");
  // The same with an overlong form in it is not UTF-8: no wrong reading saved it.
  for (const char* broken : {"\xC0\xAF", "\xC1\xBF"}) EXPECT_FALSE(FindRepair(Bytes(damaged + broken + " ir toliau\n")).found);
}

TEST(Repair, CleanTextIsNeverChanged) {
  const std::vector<std::string> clean = {
      "Trečiadienį Vyriausybė patvirtino naują šilumos kainų nustatymo tvarką.\n",
      "Müller ir Ångström atvyko į Ærø salą; kavinė „Café Žalias“ buvo uždaryta.\n",
      "ŠIAULIŲ UNIVERSITETAS\n",
      "Ačiū!\n",
      "ž\n",
      "Ё, Ω, ≤, €, ½ — ženklai.\n",
      "Привет, как дела? Labas.\n",
      // Foreign names alone on a line read as well in some wrong code page
      // ("Cafés" in CP775 is "Cafės" in CP770): they stay.
      "Müller\n", "Ångström\n", "Ærø\n", "Café\n", "Cafés\n", "Zürich\n", "Łódź\n", "ÆRØ\n",
      "Jürgen Müller ir Søren Kierkegaard\n", "Kraków, Gdańsk ir Wrocław\n", "Björk Guðmundsdóttir\n",
      "Crème brûlée, Noël, Françoise\n", "Dvořák, Janáček\n",
      "São Paulo, Zürich, Kraków, Łódź, Žalgiris.\n",
      // One foreign letter that reads as a Lithuanian one in a code page
      // ("Brontė", "Bogotį", "Žingvellir"): alone, it proves nothing.
      "Brontë\n", "BOGOTÁ\n", "Þingvellir\n", "José\n",
      // Lithuanian typed without its marks, where a name's letters are the
      // only ones beyond ASCII.
      "Paskambink, kai grisi namo, Renée.\n", "Ziurovai plojo atsistoje, o Gérard nusilenke.\n",
      "Chloé: Aciu, jus labai malonus, geros dienos!\n",
      // Read as CP771, "ö" is "Š": "GŠteborg", a case no one writes.
      "Göteborg: Kainos nurodytos eurais su PVM.\n",
      // There a mix-up between code pages reads the name's one letter as a
      // Lithuanian one ("Brontė", "Bogotį", "Žingvellir", "Cafės"); the
      // name is all such a repair would rest on.
      "Paskambink, kai grisi namo, Brontë\n", "Brontë: Kino teatre rodomas naujas lietuviskas filmas.\n",
      "Bogotá: Sveikai maitinkites, daugiau judekite ir pakankamai miegokite.\n",
      "Þingvellir: Treciadieni Vyriausybe patvirtino nauja silumos kainu nustatymo tvarka.\n",
      "Salia mokyklos irengta nauja sporto aikstele, Łódź\n",
      "Pranesima gavome per velai: susirinkimas jau buvo pasibaiges, Ærø\n",
      "Serveris grazino klaida 503, paslauga laikinai nepasiekiama., Cafés\n",
      // Two names, a name that keeps a foreign letter ("Žóršur"), names in
      // capitals, and a page of such lines.
      "Siek tiek pavargome, bet kelione buvo verta pastangu (Cádiz ir Tromsø).\n",
      "Cia niekas nepasikeite nuo mano vaikystes laiku, Þórður.\n",
      "Paskambink, kai grisi namo, BRONTË.\n", "PASKAMBINK, KAI GRISI NAMO, BOGOTÁ\n",
      // Read as CP775, "Ø" is "ž": the repair would start the name with a
      // small letter, as if the capital were the damage.
      "Kainos nurodytos eurais su PVM. Taip sake Øystein.\n", "Paskambink, kai grisi namo, su Øystein\n",
      // Read as CP771, "Þó" is "Čė": two letters, each of which a foreign
      // name may hold, and each must pay.
      "Þórunn: Si garantija netaikoma gedimams, atsiradusiems del netinkamo naudojimo.\n",
      // Names that end as Lithuanian words do ("PŪTERIS", "Kėstas" in a DOS
      // code page): their letters still pay. One whose own last letter would
      // make such an ending ("Jordą") is foreign-shaped.
      "PĒTERIS: PASKAMBINK, KAI GRISI NAMO.\n", "Paskambink, kai grisi namo, Kóstas.\n",
      "Paskambink, kai grisi namo, Jordà.\n",
      "ÞINGVELLIR: VASARA ZADAME ATVAZIUOTI PAS JUS I KAIMA\n",
      // Beside Lithuanian written with its marks, ISO-8859-4 and ISO-8859-10
      // read a Latvian or Icelandic name as another ("Šriks", "Pšteris",
      // "Ūķrhallur"), and the other words read alike in both.
      "Ēriks: Koncertas prasidės 19 val., bilietų kainos nuo 15 iki 40 eurų.\n",
      "Ēriks: Ūkio ministerija skelbia konkursą smulkiajam verslui remti.\n",
      "ĒRIKS: ŪKIO MINISTERIJA SKELBIA KONKURSĄ SMULKIAJAM VERSLUI REMTI.\n",
      "Žurnalistai klausė ministrės apie naują mokesčių reformą., Ēriks\n",
      "Diskusijoje dalyvavo mokslininkai, politikai ir visuomenės atstovai. (Pēteris)\n",
      "Þórhallur: Autobuso bilietą galima įsigyti internetu arba pas vairuotoją.\n",
      // Read as CP773, "Þó" is "Čė", but "sutartinė" would become "sutartinņ".
      "Parduodamas sodo namelis su 6 arų sklypu netoli Trakų, kaina sutartinė., Þóra\n",
      "Siandien buvo grazi diena. Nuvaziavome i Bogotá.\nTen sutikome Brontë ir jos drauge Chloë.\n"
      "Veliau aplankeme Þingvellir parka ir Ærø sala.\nVakare grizome i viesbuti Cafés gatveje.\n",
      "plain ASCII only\n",
      "",
  };
  for (const auto& text : clean) {
    const RepairFinding f = FindRepair(Bytes(text));
    EXPECT_FALSE(f.found) << text << " taken for " << DescribeRepair(f.chain);
  }
  // Not UTF-8 at all: no save of a wrong reading made it.
  EXPECT_FALSE(FindRepair(Bytes("\xE0\xE8i\xFB")).found);
}

// Where a line holds a single Lithuanian letter, a wrong reading turns it
// into one other character, and the words around it must tell.
TEST(Repair, OneLetterTurnedIntoAnotherComesBack) {
  if (!Iconv("UTF-8", "UTF-8", "x")) GTEST_SKIP() << "no iconv here";
  struct Case {
    std::string sentence;
    std::string_view original, reading;
  } cases[] = {
      {"Ar jums patiko koncertas? Man labai, ypač antroji dalis.\n", "WINDOWS-1257", "WINDOWS-1252"},
      {"Ar jums patiko koncertas? Man labai, ypač antroji dalis.\n", "CP775", "WINDOWS-1257"},
      {"Diskusijoje dalyvavo mokslininkai, politikai ir visuomenės atstovai.\n", "WINDOWS-1257", "CP775"},
      {"Remonto darbai truks iki spalio 15 d., todėl vairuotojai raginami rinktis aplinkkelius.\n", "ISO-8859-13",
       "WINDOWS-1252"},
  };
  for (const auto& c : cases) {
    const auto damaged = Accident(c.sentence, c.original, {c.reading});
    ASSERT_TRUE(damaged && *damaged != c.sentence);
    ExpectRepaired(c.sentence, *damaged, {c.original, {c.reading}});
  }
}

// Where the damage is in names alone, as in a foreign name, it comes back
// when the names read as Lithuanian by more than a name alone can.
TEST(Repair, DamageInNamesAloneComesBackWhenItReadsAsLithuanian) {
  if (!Iconv("UTF-8", "UTF-8", "x")) GTEST_SKIP() << "no iconv here";
  struct Case {
    std::string sentence;
    std::string_view original, reading;
  } cases[] = {
      {"Pasak Žukauskienės, projektas bus baigtas iki rudens.\n", "WINDOWS-1257", "WINDOWS-1252"},
      {"Su pagarba, Jūsų Marija Petrauskienė.\n", "ISO-8859-4", "WINDOWS-1257"},
      {"Jonas Žukauskas\nPetras Šimkus\nOna Petrauskienė\n", "WINDOWS-1257", "WINDOWS-1252"},
      {"ŠIAULIŲ UNIVERSITETAS\nKAUNO TECHNOLOGIJOS UNIVERSITETAS\n", "WINDOWS-1257", "WINDOWS-1252"},
      // Both code pages have "č": the text kept its marks, and "Đalies" is
      // no name quoted in text typed without them.
      {"Šalies ekonomika augo greičiau, nei prognozavo ekonomistai.\n", "WINDOWS-1257", "ISO-8859-4"},
      // Damage in a word that keeps a Lithuanian ending: at the start of a
      // sentence, in capitals, a small letter that the damage made a capital
      // ("ar jis Ôjungtas"), two letters before "-yje".
      {"Ūkininkai dirba nuo ryto iki vakaro.\n", "WINDOWS-1257", "WINDOWS-1252"},
      {"Žiemos metu daug sninga.\n", "CP775", "WINDOWS-1252"},
      {"MANO SENELIS ŠIMAS BUVO KALVIS, JIS KALDAVO PASAGAS VISAM KAIMUI.\n", "WINDOWS-1257", "ISO-8859-4"},
      {"Patikrinkite, ar jis įjungtas.\n", "CP775", "WINDOWS-1252"},
      {"Jis gyvena Panevėžyje.\n", "WINDOWS-1257", "ISO-8859-4"},
      // The first word of a sentence, the rest written right with its marks
      // ("Ēuo lojo"): there a capital is no more a name's than a word's.
      {"Šuo lojo visą naktį, todėl kaimynai ryte atėjo pasiskųsti.\n", "ISO-8859-10", "ISO-8859-4"},
      {"Žinoma, mes jums padėsime, tik pasakykite, ko reikia.\n", "ISO-8859-4", "ISO-8859-10"},
      {"Lijo visą dieną. \"Šuo miegojo kieme\", - sakė jis.\n", "ISO-8859-10", "ISO-8859-4"},
  };
  for (const auto& c : cases) {
    const auto damaged = Accident(c.sentence, c.original, {c.reading});
    ASSERT_TRUE(damaged && *damaged != c.sentence);
    ExpectRepaired(c.sentence, *damaged, {c.original, {c.reading}});
  }
}

TEST(Repair, WhatDoesNotUndoExactlyIsSaidWhere) {
  const std::string damaged = "\xC3\x85\xC2\xBE\xC4\x85sys, and later clean: \xC5\xBE\n";  // Å¾ąsys ... ž
  std::string repaired, reason;
  EXPECT_FALSE(UndoRepair({"UTF-8", {"WINDOWS-1252"}}, Bytes(damaged), &repaired, &reason));
  EXPECT_NE(reason.find("WINDOWS-1252"), std::string::npos) << reason;
  EXPECT_NE(reason.find("byte 4"), std::string::npos) << reason;
}

TEST(Repair, ScoreFavoursLithuanianOverMojibake) {
  EXPECT_GT(LithuanianScore(U"Žąsys ūžė"), LithuanianScore(U"Å½Ä…sys Å«Å¾Ä—"));
}

}  // namespace
}  // namespace vesmira
