"""Raw HTTP/1.1 on a plain socket for the script tests: one response at a
time, and whether the server closed the connection after it."""
import socket


def read_response(sock, pending=b""):
    """(status, headers, body, rest) of one response; status None when the server closed first."""
    data = pending
    while b"\r\n\r\n" not in data:
        try:
            chunk = sock.recv(65536)
        except ConnectionResetError:
            chunk = b""
        if not chunk:
            return None, {}, b"", data
        data += chunk
    head, data = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split(" ")[1])
    headers = {}
    for line in lines[1:]:
        name, value = line.split(":", 1)
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0"))
    while len(data) < length:
        chunk = sock.recv(65536)
        if not chunk:
            break
        data += chunk
    return status, headers, data[:length], data[length:]


def until_closed(sock):
    """Bytes the server still sends until it closes; b"<still open>" when it does not."""
    data = b""
    try:
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                return data
            data += chunk
    except ConnectionResetError:
        return data
    except socket.timeout:
        return data + b"<still open>"
