"""The caller identity a late-bound caller may send ahead of a method's arguments: a marker («#» basic,
«$» with an operator) followed by fixed-width single-byte fields."""


def _ansi(data):
    # Windows-1252, with the five unassigned bytes kept as the code points of the same value.
    return "".join(data[i:i + 1].decode("cp1252", errors="ignore") or chr(data[i]) for i in range(len(data)))


def _fit(value, width):
    return value.encode("cp1252", errors="replace")[:width].ljust(width, b" ")


def caller_identity(address, host, application, operator=None, database=None):
    """The identity text: an IPv4 address (four octets), host (15), application (10), and optionally
    operator (12) and database entry key (5), each cut or padded with blanks."""
    octets = [int(part) & 0xFF if part.strip().isdigit() else 0 for part in address.split(".")[:4]]
    octets += [0] * (4 - len(octets))
    body = bytes(octets) + _fit(host, 15) + _fit(application, 10)
    marker = "\u00AB#\u00BB"
    if operator is not None:
        marker = "\u00AB$\u00BB"
        body += _fit(operator, 12)
        if database is not None:
            body += _fit(database, 5)
    return marker + _ansi(body)
