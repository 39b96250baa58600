#!/usr/bin/env python3
"""Writes the fixture messages (*.eml) and what Python's own e-mail decoder
reads from them (expected.json). Run it again after changing a message."""
import base64, hashlib, json, os
from email.message import EmailMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.base import MIMEBase
from email import encoders, policy, message_from_bytes
from email.header import Header

here = os.path.dirname(os.path.abspath(__file__))
PDF = b"%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n\x00\xff\xfe binary"
PNG = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")
RECEIVED = "from mx.example.org by mail.example.org; Tue, 30 Sep 2003 10:15:00 +0000"


def plain():
    m = EmailMessage()
    m["From"] = "Anna Berg <anna@example.org>"
    m["To"] = "desk@example.org"
    m["Subject"] = "Plain note"
    m["Date"] = "Mon, 29 Sep 2003 09:00:00 +0000"
    m["Received"] = RECEIVED
    m["X-Priority"] = "1"
    m.set_content("Line one\nLine <two> & three\n")
    return m


def html():
    m = EmailMessage()
    m["From"] = "bob@example.org"
    m["Subject"] = "HTML only"
    m["Date"] = "Wed, 01 Oct 2003 08:00:00 +0000"
    m["Importance"] = "low"
    m.set_content("<html><body><p>Gr\u00fc\u00dfe aus K\u00f6ln</p></body></html>\n",
                  subtype="html", charset="iso-8859-1", cte="quoted-printable")
    return m


def multipart():
    m = EmailMessage()
    m["From"] = "\"Carla Diaz\" <carla@example.org>"
    m["Subject"] = "Contract and photo"
    m["Date"] = "Thu, 02 Oct 2003 12:30:00 +0200"
    m.set_content("See attached.\n")
    m.add_alternative("<html><body><b>See attached.</b></body></html>\n", subtype="html")
    m.add_attachment(PDF, maintype="application", subtype="pdf", filename="contract.pdf")
    m.add_attachment(PNG, maintype="image", subtype="png", filename="photo.png")
    return m


def rfc2047():
    m = MIMEText("Body text\n", "plain", "utf-8")
    m["From"] = Header("J\u00fcrgen M\u00fcller", "utf-8").encode() + " <jm@example.org>"
    m["Subject"] = Header("Angebot f\u00fcr \u00d6l \u2013 Nr. 7", "utf-8").encode()
    m["Date"] = "Fri, 03 Oct 2003 07:00:00 +0000"
    return m


def rfc2231():
    m = MIMEMultipart()
    m["From"] = "Eve <eve@example.org>"
    m["Subject"] = "Long file name"
    m["Date"] = "Sat, 04 Oct 2003 07:00:00 +0000"
    m.attach(MIMEText("see file\n", "plain", "utf-8"))
    part = MIMEBase("application", "octet-stream")
    part.set_payload(b"data \x00\x01 in the file")
    encoders.encode_base64(part)
    part.add_header("Content-Disposition", "attachment",
                    filename=("utf-8", "", "Pr\u00fcfbericht \u00fcber \u00c4nderungen.txt"))
    m.attach(part)
    return m


def meeting():
    m = MIMEMultipart("alternative")
    m["From"] = "Frank <frank@example.org>"
    m["Subject"] = "Review meeting"
    m["Date"] = "Sun, 05 Oct 2003 07:00:00 +0000"
    m.attach(MIMEText("Please come.\n", "plain", "utf-8"))
    cal = MIMEText("BEGIN:VCALENDAR\nMETHOD:REQUEST\nBEGIN:VEVENT\nSUMMARY:Review\nEND:VEVENT\nEND:VCALENDAR\n",
                   "calendar", "utf-8")
    cal.set_param("method", "REQUEST")
    m.attach(cal)
    return m


def report():
    m = MIMEMultipart("report", report_type="delivery-status")
    m["From"] = "Mail Delivery System <MAILER-DAEMON@example.org>"
    m["Subject"] = "Undelivered Mail Returned to Sender"
    m["Date"] = "Mon, 06 Oct 2003 07:00:00 +0000"
    m.attach(MIMEText("Your message could not be delivered.\n", "plain", "us-ascii"))
    m.attach(MIMEText("Final-Recipient: rfc822; nobody@example.org\nAction: failed\nStatus: 5.1.1\n",
                      "rfc822-headers", "us-ascii"))
    return m


fixtures = {"plain": plain(), "html": html(), "multipart": multipart(), "rfc2047": rfc2047(),
            "rfc2231": rfc2231(), "meeting": meeting(), "report": report()}
expected = {}
for name, msg in fixtures.items():
    raw = msg.as_bytes(policy=msg.policy.clone(linesep="\r\n"))
    with open(os.path.join(here, name + ".eml"), "wb") as f:
        f.write(raw)
    parsed = message_from_bytes(raw, policy=policy.default)
    body = parsed.get_body(preferencelist=("html",))
    plain_body = parsed.get_body(preferencelist=("plain",))
    attachments = []
    for part in parsed.walk():
        if part.is_multipart():
            continue
        if part.get_filename() or part.get_content_disposition() == "attachment":
            data = part.get_payload(decode=True)
            attachments.append({"fileName": part.get_filename() or "",
                                "sha256": hashlib.sha256(data).hexdigest(), "size": len(data)})
    frm = parsed["From"].addresses[0]
    expected[name] = {
        "subject": str(parsed["Subject"]),
        "sender": frm.display_name or frm.addr_spec,
        "html": body.get_content() if body is not None else None,
        "plain": plain_body.get_content() if plain_body is not None and body is None else None,
        "attachments": attachments,
    }
with open(os.path.join(here, "expected.json"), "w", encoding="utf-8") as f:
    json.dump(expected, f, indent=1, ensure_ascii=False, sort_keys=True)
