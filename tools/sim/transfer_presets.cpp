// The base machine's region, look, account pictures and Wi-Fi networks, and a
// few presets that change them. The pictures are small PNGs drawn for the
// simulated PC (a wallpaper of hills at dusk, an amber avatar).
#include "presets.h"

namespace uxa::sim {

namespace {

// Names both the folder and the file prefix of the public account pictures in base_patch, as in
// AccountPictures\<sid>\<sid>-Image32.png.
constexpr const char* kSid = "S-1-5-21-1004336348-1177238915-682003330-1001";

// Saved networks: a home network seen through both adapters, an office one
// with WPA2-Enterprise, an open café, and a WPA3 one on the USB adapter.
std::string wlan_profile(const std::string& name, const std::string& auth, const std::string& key) {
    // Encryption is "none" only for open networks and AES otherwise. useOneX is true only when
    // auth is exactly "WPA2", the enterprise case, so WPA2PSK and WPA3SAE get false.
    std::string security = "<authEncryption><authentication>" + auth + "</authentication><encryption>" +
                           (auth == "open" ? "none" : "AES") + "</encryption><useOneX>" +
                           (auth == "WPA2" ? "true" : "false") + "</useOneX></authEncryption>";
    // A sharedKey block is added only for a non-empty key, holding it as an unprotected
    // passphrase; the office and café profiles get none.
    if (!key.empty())
        security += "<sharedKey><keyType>passPhrase</keyType><protected>false</protected><keyMaterial>" + key +
                    "</keyMaterial></sharedKey>";
    // The name fills both the profile name and the SSID. Example: wlan_profile(n, "open", "")
    // yields authentication open, encryption none, useOneX false and no sharedKey.
    return "<?xml version=\"1.0\"?>\r\n<WLANProfile xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\">"
           "<name>" + name + "</name><SSIDConfig><SSID><name>" + name + "</name></SSID></SSIDConfig>"
           "<connectionType>ESS</connectionType><connectionMode>auto</connectionMode><MSM><security>" +
           security + "</security></MSM></WLANProfile>";
}

// Builds the base machine's patch: region, look, Wi-Fi interfaces and files.
std::string base_patch() {
    // Each profile is kept as its XML text inside a JSON string.
    Json home = wlan_profile("Casa Lima", "WPA2PSK", "maracuja-42-doce");
    Json office = wlan_profile("Escritorio", "WPA2", "");
    Json cafe = wlan_profile("Cafe Aberto", "open", "");
    Json beach = wlan_profile("Praia", "WPA3SAE", "sol-e-mar-77");
    std::string sid = kSid;
    Json patch = Json::parse(R"({
      "region": {"locale": "pt-BR", "keyboard": "00000416", "timezone": "E. South America Standard Time"},
      "desktop": {"wallpaper": "C:\\Users\\Ana\\Pictures\\Wallpapers\\serra.png"},
      "registry": {
        "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize": {"AppsUseLightTheme": 0},
        "HKCU\\Software\\Microsoft\\Windows\\DWM": {"AccentColor": 4279928040}
      }
    })");
    // The home profile appears under both adapters, so the same network is saved twice. The office
    // and café profiles are only on the first adapter, and the WPA3 one only on the second.
    patch["wlan"]["interfaces"] = Json::array({Json{{"name", "Wi-Fi"}, {"profiles", {home, office, cafe}}},
                                               Json{{"name", "Wi-Fi 2"}, {"profiles", {home, beach}}}});
    // Windows paths mapped to file contents held as strings. The first path equals
    // desktop.wallpaper, so the wallpaper setting names a file that exists. Both public picture
    // names are built from kSid, and the last file sits in the roaming account pictures folder.
    patch["files"] = Json{
        {"C:\\Users\\Ana\\Pictures\\Wallpapers\\serra.png", "iVBORw0KGgoAAAANSUhEUgAAAKAAAABaCAIAAACwpMoFAAACvUlEQVR42u3R5VJbURTF8fU4deqaBIgRgShxoUq9n+tu1N1L3b2lLs/UR+iHzHSYdAok2efm3p018/t+9jp/THNtJ8Uw3bWDFMMM905SDDPdu0gxzPLsJsUw27OHFMOc7r2kGLq695FimNuznxTDvJ4DpBjm9x4kxbCg9xAphoXew6QYFnmPkGJY7DtKimGJ7xhZ4PdYcTzL3sVS/3Eyp67rv0wfgGX+ETJh0rTjmTsDywMnSFxDdWsMXYIVgZMkq4m6NSaOgSt4igQ1XbdG/B64g6dJUIuBxe+Bp+8MSWmxbo3sSejuO0tSRALLnoSe0DmSIhJY9iT0hs6TCJG6NYJXwRu+QCIEAwteBV/4IokQDCx4FfyRSyRCMLDgVQhELpMIwcCCVyEYvUJSROrKnoS+6FWSIhJY9iSE+q+RFJHAsich3H+dBLVYV/weRAZukKAWA4vfg+jATZLVdF0Tx6A/dovENVHX0CUYiN0mExqqa+4MxOKjZM6kaU0fgHj8Dlmgrqtl7yKRuEuKIZm4R4ohlbxPiiGdfECKYTD1kBRDJvWIFEM2/ZgUQy79hBRDfvApKYbC4DNSDMXMc1IMpcwLUgzl7EtSDJXsK1IM1dxrUgxdoyM1Q7k3uv1d2lF7UTd7Zf6tPnUbO2ov/rd8Vf6d003QtXP2YuLZqwvvnaihtLr3YorL1xQ+2F/TXRXvRUOz1xbH7EkwrbK9aG75uuJHOzDUVdNetDJ7uPSpXSxL6/S9EFm+vvTZGm3p6ui9EJy9ofzFHJukddxemFi+sfxVig27OmsvzM3eVPnWCkektf9eWLB8c+X71Dmuq833wrLZW6o/JqYgrQ33wvrlW6s/x1PW1W570a7Z24Z+qU9rh73oqF/uQAzMwMTAxMDEwMTAxMDEwAxMDEwMTAxMDEwMTAzMwMTAxMBkN38Az/Pyg+b8OKgAAAAASUVORK5CYII="},
        {"C:\\Users\\Public\\AccountPictures\\" + sid + "\\" + sid + "-Image32.png", "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAIAAAD8GO2jAAAAaUlEQVR42u3UuwkAIAxF0TeH8zpsKsENrKz8RRKjQiD1PYIaUAxHBw44UCcnakcN6NaZBiR1jnEbWNaXhgNS4P9XZPHRLFaF3TbdOvsbd3D2HzDrcwMq9YkBrfrIgGK9a5gDwnprOHAfKCAA3RO3vhL7AAAAAElFTkSuQmCC"},
        {"C:\\Users\\Public\\AccountPictures\\" + sid + "\\" + sid + "-Image96.png", "iVBORw0KGgoAAAANSUhEUgAAAGAAAABgCAIAAABt+uBvAAABKklEQVR42u3awQ0CMQwEQNdBvRTLC4kOaACQuEucszPSVjAfJ/bG436THwkEgAABAgQIECBAAggQIECAAAEantfz8S1bA/1wuY5UXJ9mLVNUoVnFFOV0ko2iok6mURTVSTOKujo5RlFaJ8EI0FKgBJ3ZRoDWAaXpTDUCBAhQSaBknXlGgAABAgRoQyBjHhAgQNYdgKoDWbkCcvZxOHR6Vl5Qf9ml/qJANddo0xLnZduJasCAACmS71okN+a9pH1W7YMs7V1Wrwm0hGYeUzTTGW4U/XTGGkVLnYFG0VVnlFE01hliFL11zhtFe52TRoCmARXSOWMEaA5QOZ3DRrGPzjEjQICSgUrrHDACNBSogc6/RoAAAQJUBKiNzl9GgAABAgQIECBAgAB9zBtaSC9vorCN6wAAAABJRU5ErkJggg=="},
        {"C:\\Users\\Ana\\AppData\\Roaming\\Microsoft\\Windows\\AccountPictures\\"
         "0f6c1b2e-8a5d-4c3b-9e7f-2d1a0b9c8e7d.accountpicture-ms", "AAAAAFVYQS1DT05UQUlORVIAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAACJUE5HDQoaCgAAAA1JSERSAAAAIAAAACAIAgAAAPwY7aMAAABpSURBVHja7dS7CQAgDEXRN4fzOmwqwQ2srPxFEqNCIPU9ghpQDEcHDjhQJydqRw3o1pkGJHWOcRtY1peGA1Lg/1dk8dEsVoXdNt06+xt3cPYfMOtzAyr1iQGt+siAYr1rmAPCems4cB8oIADdE7e+EvsAAAAASUVORK5CYIIAAAAAAAAAAIlQTkcNChoKAAAADUlIRFIAAABgAAAAYAgCAAAAbfrgbwAAASpJREFUeNrt2sENAjEMBEDXQb0UywuJDmgAkLhLnLMz0lYwHyf2xuN+kx8JBIAAAQIECBAgQAIIECBAgAABGp7X8/EtWwP9cLmOVFyfZi1TVKFZxRTldJKNoqJOplEU1Ukziro6OUZRWifBCNBSoASd2UaA1gGl6Uw1AgQIUEmgZJ15RoAAAQIEaEMgYx4QIEDWHYCqA1m5AnL2cTh0elZeUH/Zpf6iQDXXaNMS52XbiWrAgAApku9aJDfmvaR9Vu2DLO1dVq8JtIRmHlM00xluFP10xhpFS52BRtFVZ5RRNNYZYhS9dc4bRXudk0aApgEV0jljBGgOUDmdw0axj84xI0CAkoFK6xwwAjQUqIHOv0aAAAECVASojc5fRoAAAQIECBAgQIAAfcwbWkgvb6KwjesAAAAASUVORK5CYIIAAAAA"}};
    return patch.dump();
}

// Registers this patch as the base machine's when static objects are constructed.
BaseRegistrar base(base_patch());

// The nulls remove desktop, wlan and files whole, but only the two look keys inside registry.
// Objects merge, so the rest of registry stays.
PresetRegistrar plain_pc("plain-look", "no theme or accent values, no wallpaper, no account pictures, no Wi-Fi service",
                         R"({"desktop": null, "wlan": null, "files": null,
                             "registry": {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize": null,
                                          "HKCU\\Software\\Microsoft\\Windows\\DWM": null}})");

// Merged into region, so locale, keyboard and timezone stay and only icu becomes false.
PresetRegistrar wine_like("no-icu", "as under Wine 8: no icu.dll, so the time zone can't be mapped",
                          R"({"region": {"icu": false}})");

}  // namespace

}  // namespace uxa::sim
