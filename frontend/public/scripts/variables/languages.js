// The languages the lyrics can be translated into: ISO 639-3 code and English
// name. Names are unique, so a name leads back to exactly one code. The first
// rows are the most asked for; the rest follow their codes' order.
const rows = `
eng English
ara Arabic (Standard)
fra French
deu German
ace Acehnese
acm Mesopotamian Arabic
acq Ta'izzi-Adeni Arabic
aeb Tunisian Arabic
afr Afrikaans
ajp South Levantine Arabic
aka Akan
als Albanian
amh Amharic
apc North Levantine Arabic
ars Najdi Arabic
ary Moroccan Arabic
arz Egyptian Arabic
asm Assamese
ast Asturian
awa Awadhi
ayr Central Aymara
azb South Azerbaijani
azj North Azerbaijani
bak Bashkir
bam Bambara
ban Balinese
bar Bavarian
bcl Central Bikol
bel Belarusian
bem Bemba
ben Bengali
bho Bhojpuri
bjn Banjar
bod Tibetan
bos Bosnian
bug Buginese
bul Bulgarian
cat Catalan
ceb Cebuano
ces Czech
cmn Mandarin Chinese
ckb Sorani Kurdish
crh Crimean Tatar
cym Welsh
dan Danish
dik Southwestern Dinka
dyu Dyula
dzo Dzongkha
ell Greek
epo Esperanto
est Estonian
eus Basque
ewe Ewe
fao Faroese
fij Fijian
fin Finnish
fon Fon
fur Friulian
fuv Nigerian Fulfulde
gla Scottish Gaelic
gle Irish
glg Galician
grn Guarani
guj Gujarati
hat Haitian Creole
hau Hausa
heb Hebrew
hin Hindi
hne Chhattigarhi
hrv Croatian
hun Hungarian
hye Armenian
ibo Igbo
ilo Ilocano
ind Indonesian
isl Icelandic
ita Italian
jav Javanese
jpn Japanese
kab Kabyle
kam Kamba
kan Kannada
kat Georgian
kaz Kazakh
kbp Kabiyè
kea Kabuverdianu
khm Khmer
kik Kikuyu
kin Kinyarwanda
kir Kyrgyz
kmr Kurmanji Kurdish
knc Central Kanuri
kon Kikongo
kor Korean
lao Lao
lat Latin
lav Latvian
lij Ligurian
lim Limburgish
lin Lingala
lit Lithuanian
lmo Lombard
ltz Luxembourgish
lug Ganda
luo Luo
lus Mizo
lvs Latgalian
mag Magahi
mai Maithili
mal Malayalam
mar Marathi
min Minangkabau
mkd Macedonian
mlt Maltese
mni Meitei
mon Mongolian
mos Mossi
mri Maori
msa Malay
mya Burmese
myd Maramba
nld Dutch
nno Nynorsk
nob Bokmål
npi Nepali
nso Northern Sotho
nus Nuer
nya Chichewa
oci Occitan
ory Odia
pag Pangasinan
pan Punjabi
pap Papiamento
pbt Southern Pashto
pes Western Persian
pol Polish
por Portuguese
prs Dari
quy Ayacucho Quechua
ron Romanian
run Rundi
rus Russian
sag Sango
san Sanskrit
sat Santali
scn Sicilian
shn Shan
sin Sinhala
skr Saraiki
slk Slovak
slv Slovenian
smo Samoan
sna Shona
snd Sindhi
som Somali
sot Southern Sotho
spa Spanish
srd Sardinian
srp Serbian
ssw Swati
sun Sundanese
swe Swedish
swh Swahili
szl Silesian
tam Tamil
taq Tamasheq
tel Telugu
tgk Tajik
tgl Tagalog
tha Thai
tir Tigrinya
tpi Tok Pisin
tsn Tswana
tso Tsonga
tuk Turkmen
tum Tumbuka
tur Turkish
twi Twi
tzm Central Atlas Tamazight
uig Uyghur
ukr Ukrainian
umb Umbundu
urd Urdu
uzn Uzbek
vec Venetian
vie Vietnamese
war Waray
wol Wolof
xho Xhosa
yna Aluo
yor Yoruba
yue Cantonese
zho Chinese
zul Zulu
`;

export const languages = Object.freeze(
  rows
    .trim()
    .split('\n')
    .map((row) => Object.freeze({ code: row.slice(0, 3), name: row.slice(4) })),
);

const codeByName = new Map(languages.map((row) => [row.name, row.code]));
const nameByCode = new Map(languages.map((row) => [row.code, row.name]));

// The code of a table name, or undefined.
export function getLangCode(langName) {
  return codeByName.get(langName);
}

// The table name of a code, or undefined.
export function getLangName(code) {
  return nameByCode.get(code);
}

// The identifier answers individual languages where the table lists the
// macrolanguage (Standard Arabic for Arabic, Standard Malay for Malay), and
// for Pashto and Quechua its one model stands for the language the table has
// one row of.
const tableCodeByIdentifierCode = new Map([
  ['arb', 'ara'],
  ['zlm', 'msa'],
  ['pbu', 'pbt'],
  ['qug', 'quy'],
]);

// The table's code for a code the language identifier answers, or undefined
// when the table has no row for that language.
export function tableCodeOf(identifierCode) {
  if (nameByCode.has(identifierCode)) return identifierCode;
  return tableCodeByIdentifierCode.get(identifierCode);
}
