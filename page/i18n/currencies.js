// ── Currencies ──────────────────────────────────────────────────────────────────────
// The shop keeps one currency as an ISO 4217 code (`DB.shop.currency`). Amounts are never
// converted: the code only decides the mark written after every amount and the entry chosen
// in the currency list. Arabic shows the customary local sign (Arab currencies by their
// Arabic-letter abbreviation); every other language shows the code, since a sign such as
// "$" or "kr" is ambiguous and an Arabic abbreviation unreadable there.

import { LANG } from './lang.js';

// code, sign, Arabic name, English name (French, Russian and Chinese use the English name).
export const CURRENCIES = [
  ["AED", "د.إ", "درهم إماراتي", "UAE dirham"],
  ["AFN", "؋", "أفغاني", "Afghan afghani"],
  ["ALL", "L", "ليك ألباني", "Albanian lek"],
  ["AMD", "֏", "درام أرميني", "Armenian dram"],
  ["ANG", "ƒ", "غيلدر الأنتيل الهولندية", "Netherlands Antillean guilder"],
  ["AOA", "Kz", "كوانزا أنغولي", "Angolan kwanza"],
  ["ARS", "$", "بيزو أرجنتيني", "Argentine peso"],
  ["AUD", "$", "دولار أسترالي", "Australian dollar"],
  ["AWG", "ƒ", "فلورن أروبي", "Aruban florin"],
  ["AZN", "₼", "مانات أذربيجاني", "Azerbaijani manat"],
  ["BAM", "KM", "مارك بوسني", "Bosnian convertible mark"],
  ["BBD", "$", "دولار باربادوسي", "Barbadian dollar"],
  ["BDT", "৳", "تاكا بنغلاديشي", "Bangladeshi taka"],
  ["BGN", "лв", "ليف بلغاري", "Bulgarian lev"],
  ["BHD", "د.ب", "دينار بحريني", "Bahraini dinar"],
  ["BIF", "F", "فرنك بوروندي", "Burundian franc"],
  ["BMD", "$", "دولار برمودي", "Bermudian dollar"],
  ["BND", "B$", "دولار بروناي", "Brunei dollar"],
  ["BOB", "Bs", "بوليفيانو بوليفي", "Bolivian boliviano"],
  ["BRL", "R$", "ريال برازيلي", "Brazilian real"],
  ["BSD", "$", "دولار بهامي", "Bahamian dollar"],
  ["BTN", "Nu.", "نغولترم بوتاني", "Bhutanese ngultrum"],
  ["BWP", "P", "بولا بوتسواني", "Botswana pula"],
  ["BYN", "Br", "روبل بيلاروسي", "Belarusian ruble"],
  ["BZD", "$", "دولار بليزي", "Belize dollar"],
  ["CAD", "C$", "دولار كندي", "Canadian dollar"],
  ["CDF", "F", "فرنك كونغولي", "Congolese franc"],
  ["CHF", "CHF", "فرنك سويسري", "Swiss franc"],
  ["CLP", "$", "بيزو تشيلي", "Chilean peso"],
  ["CNY", "¥", "يوان صيني", "Chinese yuan"],
  ["COP", "$", "بيزو كولومبي", "Colombian peso"],
  ["CRC", "₡", "كولون كوستاريكي", "Costa Rican colón"],
  ["CUP", "$", "بيزو كوبي", "Cuban peso"],
  ["CVE", "Esc", "إسكودو الرأس الأخضر", "Cape Verdean escudo"],
  ["CZK", "Kč", "كورونا تشيكية", "Czech koruna"],
  ["DJF", "F", "فرنك جيبوتي", "Djiboutian franc"],
  ["DKK", "kr", "كرونة دنماركية", "Danish krone"],
  ["DOP", "RD$", "بيزو دومينيكاني", "Dominican peso"],
  ["DZD", "د.ج", "دينار جزائري", "Algerian dinar"],
  ["EGP", "ج.م", "جنيه مصري", "Egyptian pound"],
  ["ERN", "Nfk", "ناكفا إريتري", "Eritrean nakfa"],
  ["ETB", "Br", "بير إثيوبي", "Ethiopian birr"],
  ["EUR", "€", "يورو", "Euro"],
  ["FJD", "$", "دولار فيجي", "Fijian dollar"],
  ["FKP", "£", "جنيه جزر فوكلاند", "Falkland Islands pound"],
  ["GBP", "£", "جنيه إسترليني", "British pound"],
  ["GEL", "₾", "لاري جورجي", "Georgian lari"],
  ["GHS", "₵", "سيدي غاني", "Ghanaian cedi"],
  ["GIP", "£", "جنيه جبل طارق", "Gibraltar pound"],
  ["GMD", "D", "دالاسي غامبي", "Gambian dalasi"],
  ["GNF", "F", "فرنك غيني", "Guinean franc"],
  ["GTQ", "Q", "كتزال غواتيمالي", "Guatemalan quetzal"],
  ["GYD", "$", "دولار غياني", "Guyanese dollar"],
  ["HKD", "HK$", "دولار هونج كونج", "Hong Kong dollar"],
  ["HNL", "L", "لمبيرة هندوراسية", "Honduran lempira"],
  ["HTG", "G", "جورد هايتي", "Haitian gourde"],
  ["HUF", "Ft", "فورنت مجري", "Hungarian forint"],
  ["IDR", "Rp", "روبية إندونيسية", "Indonesian rupiah"],
  ["ILS", "₪", "شيكل إسرائيلي", "Israeli shekel"],
  ["INR", "₹", "روبية هندية", "Indian rupee"],
  ["IQD", "ع.د", "دينار عراقي", "Iraqi dinar"],
  ["IRR", "﷼", "ريال إيراني", "Iranian rial"],
  ["ISK", "kr", "كرونة آيسلندية", "Icelandic króna"],
  ["JMD", "$", "دولار جامايكي", "Jamaican dollar"],
  ["JOD", "د.أ", "دينار أردني", "Jordanian dinar"],
  ["JPY", "¥", "ين ياباني", "Japanese yen"],
  ["KES", "KSh", "شلن كيني", "Kenyan shilling"],
  ["KGS", "сом", "سوم قيرغيزي", "Kyrgyzstani som"],
  ["KHR", "៛", "ريال كمبودي", "Cambodian riel"],
  ["KMF", "F", "فرنك قمري", "Comorian franc"],
  ["KPW", "₩", "وون كوري شمالي", "North Korean won"],
  ["KRW", "₩", "وون كوري جنوبي", "South Korean won"],
  ["KWD", "د.ك", "دينار كويتي", "Kuwaiti dinar"],
  ["KYD", "$", "دولار جزر كايمان", "Cayman Islands dollar"],
  ["KZT", "₸", "تينغ كازاخستاني", "Kazakhstani tenge"],
  ["LAK", "₭", "كيب لاوسي", "Lao kip"],
  ["LBP", "ل.ل", "ليرة لبنانية", "Lebanese pound"],
  ["LKR", "Rs", "روبية سريلانكية", "Sri Lankan rupee"],
  ["LRD", "$", "دولار ليبيري", "Liberian dollar"],
  ["LSL", "L", "لوتي ليسوتو", "Lesotho loti"],
  ["LYD", "ل.د", "دينار ليبي", "Libyan dinar"],
  ["MAD", "د.م", "درهم مغربي", "Moroccan dirham"],
  ["MDL", "L", "ليو مولدوفي", "Moldovan leu"],
  ["MGA", "Ar", "أرياري مدغشقري", "Malagasy ariary"],
  ["MKD", "ден", "دينار مقدوني", "Macedonian denar"],
  ["MMK", "K", "كيات ميانماري", "Myanmar kyat"],
  ["MNT", "₮", "توغروغ منغولي", "Mongolian tögrög"],
  ["MOP", "MOP$", "باتاكا ماكاو", "Macanese pataca"],
  ["MRU", "أ.م", "أوقية موريتانية", "Mauritanian ouguiya"],
  ["MUR", "Rs", "روبية موريشيوسية", "Mauritian rupee"],
  ["MVR", "Rf", "روفيه مالديفية", "Maldivian rufiyaa"],
  ["MWK", "MK", "كواشا مالاوية", "Malawian kwacha"],
  ["MXN", "$", "بيزو مكسيكي", "Mexican peso"],
  ["MYR", "RM", "رينغيت ماليزي", "Malaysian ringgit"],
  ["MZN", "MT", "متكال موزمبيقي", "Mozambican metical"],
  ["NAD", "$", "دولار ناميبي", "Namibian dollar"],
  ["NGN", "₦", "نايرا نيجيرية", "Nigerian naira"],
  ["NIO", "C$", "كوردوبا نيكاراغوي", "Nicaraguan córdoba"],
  ["NOK", "kr", "كرونة نرويجية", "Norwegian krone"],
  ["NPR", "Rs", "روبية نيبالية", "Nepalese rupee"],
  ["NZD", "$", "دولار نيوزيلندي", "New Zealand dollar"],
  ["OMR", "ر.ع", "ريال عماني", "Omani rial"],
  ["PAB", "B/.", "بالبوا بنمي", "Panamanian balboa"],
  ["PEN", "S/", "سول بيروفي", "Peruvian sol"],
  ["PGK", "K", "كينا بابوا غينيا الجديدة", "Papua New Guinean kina"],
  ["PHP", "₱", "بيزو فلبيني", "Philippine peso"],
  ["PKR", "Rs", "روبية باكستانية", "Pakistani rupee"],
  ["PLN", "zł", "زلوتي بولندي", "Polish złoty"],
  ["PYG", "₲", "غواراني باراغواي", "Paraguayan guaraní"],
  ["QAR", "ر.ق", "ريال قطري", "Qatari riyal"],
  ["RON", "lei", "ليو روماني", "Romanian leu"],
  ["RSD", "дин.", "دينار صربي", "Serbian dinar"],
  ["RUB", "₽", "روبل روسي", "Russian ruble"],
  ["RWF", "F", "فرنك رواندي", "Rwandan franc"],
  ["SAR", "ر.س", "ريال سعودي", "Saudi riyal"],
  ["SBD", "$", "دولار جزر سليمان", "Solomon Islands dollar"],
  ["SCR", "Rs", "روبية سيشلية", "Seychellois rupee"],
  ["SDG", "ج.س", "جنيه سوداني", "Sudanese pound"],
  ["SEK", "kr", "كرونة سويدية", "Swedish krona"],
  ["SGD", "$", "دولار سنغافوري", "Singapore dollar"],
  ["SHP", "£", "جنيه سانت هيلينا", "Saint Helena pound"],
  ["SLE", "Le", "ليون سيراليوني", "Sierra Leonean leone"],
  ["SOS", "Sh.So.", "شلن صومالي", "Somali shilling"],
  ["SRD", "$", "دولار سورينامي", "Surinamese dollar"],
  ["SSP", "£", "جنيه جنوب السودان", "South Sudanese pound"],
  ["STN", "Db", "دوبرا ساو تومي", "São Tomé and Príncipe dobra"],
  ["SVC", "$", "كولون سلفادوري", "Salvadoran colón"],
  ["SYP", "ل.س", "ليرة سورية", "Syrian pound"],
  ["SZL", "L", "ليلانجيني سوازيلاندي", "Swazi lilangeni"],
  ["THB", "฿", "بات تايلاندي", "Thai baht"],
  ["TJS", "SM", "سوموني طاجيكي", "Tajikistani somoni"],
  ["TMT", "m", "مانات تركمانستاني", "Turkmenistani manat"],
  ["TND", "د.ت", "دينار تونسي", "Tunisian dinar"],
  ["TOP", "T$", "بانغا تونغي", "Tongan paʻanga"],
  ["TRY", "₺", "ليرة تركية", "Turkish lira"],
  ["TTD", "$", "دولار ترينيداد وتوباغو", "Trinidad and Tobago dollar"],
  ["TWD", "NT$", "دولار تايواني جديد", "New Taiwan dollar"],
  ["TZS", "TSh", "شلن تنزاني", "Tanzanian shilling"],
  ["UAH", "₴", "هريفنيا أوكرانية", "Ukrainian hryvnia"],
  ["UGX", "USh", "شلن أوغندي", "Ugandan shilling"],
  ["USD", "$", "دولار أمريكي", "US dollar"],
  ["UYU", "$U", "بيزو أوروغوايي", "Uruguayan peso"],
  ["UZS", "soʻm", "سوم أوزبكي", "Uzbekistani som"],
  ["VES", "Bs", "بوليفار فنزويلي", "Venezuelan bolívar"],
  ["VND", "₫", "دونج فيتنامي", "Vietnamese dong"],
  ["VUV", "VT", "فاتو فانواتي", "Vanuatu vatu"],
  ["WST", "T", "تالا ساموي", "Samoan tala"],
  ["XAF", "FCFA", "فرنك وسط أفريقيا", "Central African CFA franc"],
  ["XCD", "$", "دولار شرق الكاريبي", "East Caribbean dollar"],
  ["XOF", "CFA", "فرنك غرب أفريقيا", "West African CFA franc"],
  ["XPF", "₣", "فرنك المحيط الهادئ", "CFP franc"],
  ["YER", "﷼", "ريال يمني", "Yemeni rial"],
  ["ZAR", "R", "راند جنوب أفريقي", "South African rand"],
  ["ZMW", "ZK", "كواشا زامبية", "Zambian kwacha"],
  ["ZWL", "Z$", "دولار زيمبابوي", "Zimbabwean dollar"],
];

// Null-prototype indexes, so that a stored value such as "constructor" is just unknown.
export const CURMAP = Object.create(null);
for (const [code, s, ar, en] of CURRENCIES) CURMAP[code] = Object.freeze({ code, s, ar, en });

// The first build stored a bare sign instead of a code. "$" is read as the US dollar,
// never as one of the other dollars.
const CUR_LEGACY = Object.assign(Object.create(null), {
  'ج.م': 'EGP',
  'ر.س': 'SAR',
  'د.إ': 'AED',
  $: 'USD',
  '€': 'EUR',
  'د.ك': 'KWD',
});

const CUR_DEFAULT = 'EGP';

// A stored value read as a code: empty gives the default, a code or a legacy sign gives its
// code, anything else (an edited backup) passes through and is shown as it is.
export function curCode(v) {
  if (v == null) return CUR_DEFAULT;
  const s = String(v);
  if (s.trim() === '') return CUR_DEFAULT;
  if (CURMAP[s]) return s;
  if (CUR_LEGACY[s]) return CUR_LEGACY[s];
  return s;
}

function curInfo(v) {
  return CURMAP[curCode(v)] || null;
}

function curSymbol(v) {
  const c = curInfo(v);
  if (!c) return curCode(v);
  return LANG === 'ar' ? c.s : c.code;
}

export function curName(v) {
  const c = curInfo(v);
  if (!c) return curCode(v);
  return LANG === 'ar' ? c.ar : c.en;
}

// The sign stays in every language: it is how the owner recognises the entry at a glance.
export function curLabel(v) {
  const c = curInfo(v);
  if (!c) return curCode(v);
  return c.s + ' — ' + curName(c.code) + ' (' + c.code + ')';
}

// The mark of a currency code as amounts are written with it.
export function cur(code) {
  return curSymbol(code || '');
}

// Fills a currency select with the whole table in the current language. The entries carry
// `data-keep` so the language pass leaves them as built; a stored value outside the table
// leaves nothing chosen.
export function fillCurrencies(sel, value) {
  const el = typeof sel === 'string' ? document.getElementById(sel) : sel;
  if (!el) return;
  const want = curCode(value);
  const frag = document.createDocumentFragment();
  for (const [code] of CURRENCIES) {
    const o = document.createElement('option');
    o.value = code;
    o.textContent = curLabel(code);
    o.setAttribute('data-keep', '');
    if (code === want) o.selected = true;
    frag.appendChild(o);
  }
  el.replaceChildren(frag);
  el.value = want;
}
