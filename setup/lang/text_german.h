// German texts of the setup program's language module (see layout.rc), in
// code page 1252.
#define S_2900 "Ondel Setup"
// The language tag of setup.cfg's key variants (Key.de).
#define S_2980 ".de"
#define S_3300 "Der Faxdrucker wurde installiert."
#define S_3301 "Der Faxdrucker wurde entfernt."
#define S_3302 "Der Registrierungswert konnte nicht geschrieben werden."
#define S_3303 "Der Registrierungswert wurde geschrieben."
#define S_3304 "Der Faxdrucker konnte nicht geändert werden."
