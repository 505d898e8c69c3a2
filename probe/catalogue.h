// Service identification: the known-port catalogue's table, well-known
// ports with the service each one names (constants, so that lists built
// from the catalogue, such as the ports a remote scan tries by default, are
// built at compile time), and the lookups of a port and a program.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kelvorn {

// Whether a remote scan tries the port when the user names no ports.
enum class InDefaultScan : bool { No, Yes };

struct CataloguePort {
  int port = 0;
  std::string_view name;
  std::string_view kind;
  bool passive = false;  // connect-only: never sent a byte
  InDefaultScan inDefaultScan = InDefaultScan::No;
};

// In ascending order of port. lookupPort also knows the raw printing ports
// 9100-9107, which are kept out of this table.
inline constexpr std::array<CataloguePort, 46> kCataloguePorts = {{
    {20, "FTP data", "other", true, InDefaultScan::No},
    {21, "FTP", "other", true, InDefaultScan::Yes},
    {22, "SSH", "remote", true, InDefaultScan::Yes},
    {23, "Telnet", "remote", true, InDefaultScan::Yes},
    {25, "SMTP mail", "other", true, InDefaultScan::Yes},
    {53, "DNS", "system", true, InDefaultScan::Yes},
    {80, "HTTP web", "web", false, InDefaultScan::Yes},
    {102, "Siemens S7 (ISO-TSAP)", "industrial", true, InDefaultScan::Yes},
    {110, "POP3 mail", "other", true, InDefaultScan::No},
    {135, "Windows RPC", "system", true, InDefaultScan::Yes},
    {139, "NetBIOS", "system", true, InDefaultScan::Yes},
    {143, "IMAP mail", "other", true, InDefaultScan::No},
    {161, "SNMP", "industrial", true, InDefaultScan::Yes},
    {443, "HTTPS web", "web", false, InDefaultScan::Yes},
    {445, "Windows file sharing (SMB)", "system", true, InDefaultScan::Yes},
    {502, "Modbus TCP", "industrial", true, InDefaultScan::Yes},
    {587, "SMTP mail", "other", true, InDefaultScan::No},
    {1433, "Microsoft SQL Server", "database", true, InDefaultScan::Yes},
    {1880, "Node-RED", "web", false, InDefaultScan::Yes},
    {1883, "MQTT", "industrial", true, InDefaultScan::Yes},
    {2222, "EtherNet/IP (I/O)", "industrial", true, InDefaultScan::Yes},
    {2404, "IEC 60870-5-104", "industrial", true, InDefaultScan::Yes},
    {3000, "Web app (dev)", "web", false, InDefaultScan::Yes},
    {3306, "MySQL / MariaDB", "database", true, InDefaultScan::Yes},
    {3389, "Remote Desktop (RDP)", "remote", true, InDefaultScan::Yes},
    {4840, "OPC UA", "industrial", true, InDefaultScan::Yes},
    {5000, "Web app", "web", false, InDefaultScan::Yes},
    {5040, "Windows CDP service", "system", true, InDefaultScan::No},
    {5173, "Vite dev server", "web", false, InDefaultScan::Yes},
    {5357, "Windows WSD", "system", true, InDefaultScan::No},
    {5432, "PostgreSQL", "database", true, InDefaultScan::Yes},
    {5900, "VNC", "remote", true, InDefaultScan::Yes},
    {6379, "Redis", "database", true, InDefaultScan::Yes},
    {7680, "Windows Delivery Optimization", "system", true, InDefaultScan::No},
    {8000, "Web app", "web", false, InDefaultScan::Yes},
    {8080, "Web app / proxy", "web", false, InDefaultScan::Yes},
    {8443, "HTTPS web", "web", false, InDefaultScan::Yes},
    {8883, "MQTT (TLS)", "industrial", true, InDefaultScan::Yes},
    {9000, "Web app", "web", false, InDefaultScan::Yes},
    {11434, "Ollama (local AI)", "web", false, InDefaultScan::Yes},
    {18245, "GE SRTP", "industrial", true, InDefaultScan::Yes},
    {20000, "DNP3", "industrial", true, InDefaultScan::Yes},
    {27017, "MongoDB", "database", true, InDefaultScan::Yes},
    {44818, "EtherNet/IP (CIP)", "industrial", true, InDefaultScan::Yes},
    {47808, "BACnet/IP", "industrial", true, InDefaultScan::Yes},
    {49664, "Windows RPC (dynamic)", "system", true, InDefaultScan::No},
}};

// One entry of the known-port catalogue.
struct Known {
  std::string Name;
  std::string Kind;
  bool Passive = false;  // connect-only: never sent a byte
};

// The catalogue entry for a port; found is false (and the entry empty) for
// a port the catalogue does not list.
struct KnownLookup {
  Known entry;
  bool found = false;
};
KnownLookup lookupPort(int port);

// The friendlier service name of a program ("node.exe" → "Node.js app"), or
// empty text.
std::string serviceFromProcess(std::string_view process);

}  // namespace kelvorn
