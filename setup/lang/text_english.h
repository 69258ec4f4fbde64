// English texts of the setup program's language module (see layout.rc).
// Plain ASCII; the module declares code page 1252.
#define S_2900 "Ondel Setup"
// The language tag of setup.cfg's key variants (Key.en).
#define S_2980 ".en"
#define S_3300 "The fax printer was installed."
#define S_3301 "The fax printer was removed."
#define S_3302 "The registry value could not be written."
#define S_3303 "The registry value was written."
#define S_3304 "The fax printer could not be changed."
