#pragma once
// Names under which the GIS is reached on the session bus. Shared by the service, the proxy and
// anything that talks to them by hand (dbus-send).

#include <QLatin1StringView>
#include <QString>

namespace GisBus {

inline constexpr QLatin1StringView DefaultServiceName{"MapInfo.Application"};

inline constexpr QLatin1StringView ApplicationPath{"/MapInfo"};
inline constexpr QLatin1StringView ProgramsPath{"/MapInfo/MBApplications"}; // + "/<n>", 1-based
inline constexpr QLatin1StringView ApplicationInterface{"MapInfo.Application"};
inline constexpr QLatin1StringView ProgramInterface{"MapInfo.MapBasicApplication"};

// The receiver of the status-bar text, on the client's side.
inline constexpr QLatin1StringView CallbackInterface{"terravox.IMICallBack"};

// Where the owner of the name tells the program's own calls their private connection (GisPeerServer):
// "Address" answers a D-Bus address.
inline constexpr QLatin1StringView PeerPath{"/terravox/GisPeer"};
inline constexpr QLatin1StringView PeerInterface{"terravox.GisPeer"};

// The GIS refused a statement, an expression, a verb or a global: the message is the GIS's text.
inline constexpr QLatin1StringView RefusedError{"MapInfo.Error.Refused"};
// The companion program addressed is not running any more.
inline constexpr QLatin1StringView GoneError{"MapInfo.Error.Gone"};

// A unique (":1.42") or well-known ("a.b") bus name, as the bus accepts them.
bool IsBusName(const QString& name);

} // namespace GisBus
