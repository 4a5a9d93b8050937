#!/usr/bin/env python3
"""api_schema against docs/openapi.yaml: the responses the API gives pass, and each kind
of wrong one is refused (a key too many or missing, a wrong type or shape, a status or
route not documented, a body that is not JSON or repeats a key, a body where none goes);
the document itself is sound, and a document with a reference that leads nowhere, a
schema that is not one, a wrong example or an undeclared path parameter is not."""
import copy
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import api_schema  # noqa: E402

ROW = {"Id": 2, "Time_Received": "2027-01-04T09:12:30.125Z", "Peer_Address": "127.0.0.1",
       "Peer_Port": 56318, "Status": 200, "Undeciphered": 0, "Message_Type": 1, "Device_Id": 7,
       "Session_Id": "S-1", "Card_Id": "42", "Reader_Num": 0, "Log_Event": 0, "Notice": "",
       "Params": "door=front"}
DEVICE = {"Device": "peer:::1", "Device_Id": 0, "State": "late",
          "First_Seen": "2027-01-04T09:12:30.125Z", "Last_Seen": "2027-01-04T10:02:11.480Z",
          "Peer_Address": "::1", "Peer_Since": "2027-01-04T09:12:30.125Z",
          "Requests": {"I_Am_Here": 1}, "Session_Id": "", "Undeciphered": 0,
          "Last_Heartbeat": None, "Heartbeat_Interval": None, "Clock_Offset": None,
          "Queued_Commands": 0}
COMMAND = {"Id": 1, "Device_Id": 7, "Command": "OPEN 1", "Process_Id": None, "Timeout": 300,
           "Resends": 0, "Resends_Left": 0, "State": "queued", "Queued_By": "127.0.0.1",
           "Queued": "2027-01-04T10:00:00.000Z", "Sent": None, "Sent_In": None,
           "Completed": None, "Completed_By": None, "Completed_Type": None}


def changed(value, **changes):
    out = copy.deepcopy(value)
    for key, new in changes.items():
        if new is KeyError:
            del out[key]
        else:
            out[key] = new
    return out


def body(value):
    return json.dumps(value).encode()


# (name, method, template, status, body, content type or None)
PASSING = [
    ("a page of rows", "GET", "/api/records", 200, body({"records": [ROW], "more": True}), None),
    ("an empty page", "GET", "/api/records", 200, body({"records": [], "more": False}),
     "application/json; charset=utf-8"),
    ("a refusal", "GET", "/api/records", 400, body({"error": "parameter limit takes ..."}), None),
    ("the counters", "GET", "/api/counters", 200,
     body({"answered": 3, "rejected": 0, "lost": 2, "undeciphered": 1, "not_stored": 0}), None),
    ("a waited record", "GET", "/api/wait", 200, body({"record": ROW}), None),
    ("a device grouped by address", "GET", "/api/devices/{Id}", 200, body(DEVICE), None),
    ("a device by Device_Id", "GET", "/api/devices", 200, body({"devices": [changed(
        DEVICE, Device="7", Device_Id=7, Heartbeat_Interval=20.0, Clock_Offset=-3.5,
        Last_Heartbeat="2027-01-04T10:02:11.480Z")]}), None),
    ("a device forgotten", "DELETE", "/api/devices/{Id}", 204, b"", None),
    ("a command queued", "POST", "/api/devices/{Device_Id}/commands", 201, body(COMMAND), None),
    ("a command waited for", "GET", "/api/commands/{Id}/wait", 200, body(changed(
        COMMAND, State="cancelled", Cancelled="2027-01-04T10:00:01.000Z")), None),
    ("a method not served", "PUT", "/api/counters", 405, body({"error": "only GET"}), None),
]

FAILING = [
    ("a row with a key too many", "GET", "/api/records", 200,
     body({"records": [changed(ROW, Extra=1)], "more": False}), None, "Extra"),
    ("a row without Params", "GET", "/api/records", 200,
     body({"records": [changed(ROW, Params=KeyError)], "more": False}), None, "Params"),
    ("an Id as text", "GET", "/api/records", 200,
     body({"records": [changed(ROW, Id="2")], "more": False}), None, "/records/0/Id"),
    ("a time without its zone", "GET", "/api/records", 200,
     body({"records": [changed(ROW, Time_Received="2027-01-04T09:12:30.125")], "more": False}),
     None, "Time_Received"),
    ("a page without more", "GET", "/api/records", 200, body({"records": []}), None, "more"),
    ("a key twice", "GET", "/api/counters", 200,
     b'{"answered":1,"answered":2,"rejected":0,"lost":0,"undeciphered":0,"not_stored":0}', None,
     "twice"),
    ("not JSON", "GET", "/api/counters", 200, b"answered=1", None, "not JSON"),
    ("NaN", "GET", "/api/counters", 200,
     b'{"answered":NaN,"rejected":0,"lost":0,"undeciphered":0,"not_stored":0}', None, "not JSON"),
    ("not UTF-8", "GET", "/api/records", 400, b'{"error":"\xff"}', None, "not JSON"),
    ("a refusal without its reason", "GET", "/api/records/{Id}", 404, body({"error": ""}),
     None, "/error"),
    ("a refusal in another shape", "GET", "/api/records/{Id}", 404, body({"message": "no"}),
     None, "error"),
    ("a status not documented", "GET", "/api/counters", 404, body({"error": "no"}), None,
     "does not document"),
    ("a route not documented", "GET", "/api/nothing", 200, b"{}", None, "not a route"),
    ("a method not documented, not 405", "PUT", "/api/counters", 200, b"{}", None,
     "only its 405"),
    ("a body on a 204", "DELETE", "/api/devices/{Id}", 204, b"{}", None, "no body"),
    ("text instead of JSON", "GET", "/api/counters", 400, b"no\n", "text/plain", "Content-Type"),
    ("a device in no state", "GET", "/api/devices/{Id}", 200,
     body(changed(DEVICE, State="asleep")), None, "State"),
    ("a device count below 0", "GET", "/api/devices/{Id}", 200,
     body(changed(DEVICE, Requests={"I_Am_Here": -1})), None, "I_Am_Here"),
    ("a command of device 0", "GET", "/api/commands/{Id}", 200,
     body(changed(COMMAND, Device_Id=0)), None, "Device_Id"),
    ("a command without Sent", "GET", "/api/commands/{Id}", 200,
     body(changed(COMMAND, Sent=KeyError)), None, "Sent"),
    ("a wait answered before the end", "GET", "/api/commands/{Id}/wait", 200, body(COMMAND),
     None, "State"),
]


class Responses(unittest.TestCase):
    def test_the_answers_the_api_gives_pass(self):
        for name, method, template, status, data, content_type in PASSING:
            with self.subTest(name):
                value = api_schema.check(method, template, status, data, content_type)
                self.assertEqual(value, json.loads(data) if data else None)

    def test_each_wrong_answer_is_refused_and_says_where(self):
        for name, method, template, status, data, content_type, said in FAILING:
            with self.subTest(name):
                with self.assertRaises(api_schema.ApiSchemaError) as caught:
                    api_schema.check(method, template, status, data, content_type)
                self.assertIn(said, str(caught.exception))


class Document(unittest.TestCase):
    def setUp(self):
        self.schema = api_schema.ApiSchema()

    def faults_after(self, change):
        change(self.schema.document)
        return self.schema.faults()

    def test_the_document_is_sound(self):
        self.assertEqual(self.schema.faults(), [])

    def test_each_fault_of_a_document_is_found(self):
        schemas = lambda d: d["components"]["schemas"]  # noqa: E731
        cases = [
            ("a reference that leads nowhere",
             lambda d: schemas(d)["Record_Row"]["properties"].update(
                 Id={"$ref": "#/components/schemas/Nothing"}), "leads nowhere"),
            ("a schema that is not one",
             lambda d: schemas(d)["Counters"]["properties"].update(answered={"type": "count"}),
             "not a JSON Schema"),
            ("an example its schema refuses",
             lambda d: schemas(d)["Command"]["examples"][0].update(State="done"), "example 0"),
            ("a path parameter not declared",
             lambda d: d["paths"]["/api/commands/{Id}"].update(parameters=[]),
             "path parameters"),
        ]
        for name, change, said in cases:
            with self.subTest(name):
                self.setUp()
                faults = self.faults_after(change)
                self.assertTrue(any(said in f for f in faults), faults)


if __name__ == "__main__":
    unittest.main(verbosity=2)
