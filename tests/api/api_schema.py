#!/usr/bin/env python3
"""The web API's responses checked against docs/openapi.yaml.

    import api_schema
    value = api_schema.check("GET", "/api/records/{Id}", 200, body_bytes)

check() finds the route (its path template as the document writes it, and the method),
the status among those the route documents (for a method it does not document, only
its 405), and validates the body against that
response's schema, each $ref resolved within the document. It returns the parsed JSON
(None for a response without content) and raises ApiSchemaError saying what is wrong and
where: a status the route does not document, a body that is not JSON (or repeats a key),
a body the schema does not take, a body where none is documented.

Run as a program it checks the document itself: every schema is a valid JSON Schema
(2020-12), every example validates against its schema, every {name} of a path template
is a declared path parameter.

    api_schema.py [DOCUMENT]

Uses Debian's python3-jsonschema and python3-yaml.
"""
import json
import os
import re
import sys

import jsonschema
import yaml

DOCUMENT = os.path.normpath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "openapi.yaml"))
METHODS = ("get", "put", "post", "delete", "options", "head", "patch", "trace")
SHOWN_BODY = 300  # characters of a body a failure quotes
SHOWN_ERRORS = 10


class ApiSchemaError(AssertionError):
    """A response that the document does not describe, or a document that is not sound."""


def _unique_keys(pairs):
    seen = {}
    for key, value in pairs:
        if key in seen:
            raise ValueError("the key %r appears twice in one object" % key)
        seen[key] = value
    return seen


def _no_constant(name):
    raise ValueError("%s is not JSON" % name)


def parse_json(body):
    """body (bytes or str) as JSON, strictly: UTF-8, no repeated key in an object, no NaN
    or Infinity. Raises ValueError saying why not."""
    text = body.decode("utf-8") if isinstance(body, (bytes, bytearray)) else body
    return json.loads(text, object_pairs_hook=_unique_keys, parse_constant=_no_constant)


def _pointer(document, ref):
    """What a local $ref ("#/components/schemas/Record_Row") points to in document."""
    if not ref.startswith("#/"):
        raise ApiSchemaError("only references within the document are used, not %r" % ref)
    node = document
    for part in ref[2:].split("/"):
        part = part.replace("~1", "/").replace("~0", "~")
        if not isinstance(node, dict) or part not in node:
            raise ApiSchemaError("the reference %r leads nowhere" % ref)
        node = node[part]
    return node


def _shown(body):
    text = body.decode("utf-8", "replace") if isinstance(body, (bytes, bytearray)) else str(body)
    return text if len(text) <= SHOWN_BODY else text[:SHOWN_BODY] + "..."


def _where(path):
    return "/" + "/".join(str(p) for p in path)


class ApiSchema:
    """An OpenAPI document loaded once, for checking many responses against it."""

    def __init__(self, path=DOCUMENT):
        with open(path, encoding="utf-8") as f:
            self.document = yaml.safe_load(f)
        self.path = path
        self._validators = {}

    def _resolved(self, node):
        # A response or parameter may itself be a $ref to components.
        while isinstance(node, dict) and "$ref" in node:
            node = _pointer(self.document, node["$ref"])
        return node

    def validator(self, schema):
        """A 2020-12 validator of schema, whose $refs resolve within the document: the
        schema is wrapped in an object that carries the document's components, so that
        "#/components/..." points into them whichever jsonschema release resolves it."""
        key = id(schema)
        if key not in self._validators:
            wrapped = {"components": self.document.get("components", {}), "allOf": [schema]}
            self._validators[key] = (schema, jsonschema.Draft202012Validator(wrapped))
        return self._validators[key][1]

    def response(self, method, path_template, status):
        """The documented response of a route for a status; raises ApiSchemaError when
        the document has no such route, method or status."""
        paths = self.document.get("paths", {})
        if path_template not in paths:
            raise ApiSchemaError("%s is not a route of %s (routes: %s)" %
                                 (path_template, self.path, ", ".join(sorted(paths))))
        item = paths[path_template]
        operation = item.get(method.lower())
        if operation is None:
            # A method the route does not serve is answered with the route's 405, which
            # its operations document.
            served = [m.upper() for m in METHODS if m in item]
            refusals = [item[m]["responses"]["405"] for m in METHODS
                        if "405" in item.get(m, {}).get("responses", {})]
            if str(status) == "405" and refusals:
                return self._resolved(refusals[0])
            raise ApiSchemaError("%s %s is not documented (documented: %s), so only its 405 is"
                                 ", not %s" % (method.upper(), path_template, ", ".join(served),
                                               status))
        responses = operation.get("responses", {})
        key = str(status)
        if key not in responses:
            raise ApiSchemaError("%s %s answered %s, which it does not document (documented: %s)"
                                 % (method.upper(), path_template, key,
                                    ", ".join(sorted(responses))))
        return self._resolved(responses[key])

    def check(self, method, path_template, status, body_bytes, content_type=None):
        """Validates one response against the document; returns its JSON (None when the
        response documents no content). content_type, when given, must be the
        documented type. Raises ApiSchemaError."""
        what = "%s %s %s" % (method.upper(), path_template, status)
        response = self.response(method, path_template, status)
        content = response.get("content")
        if not content:
            if body_bytes:
                raise ApiSchemaError("%s: no body is documented, but one came: %s" %
                                     (what, _shown(body_bytes)))
            return None
        if content_type is not None:
            media = content_type.split(";")[0].strip().lower()
            if media not in content:
                raise ApiSchemaError("%s: Content-Type %r, not one of %s" %
                                     (what, content_type, ", ".join(content)))
        else:
            media = next(iter(content))
        schema = content[media].get("schema", {})
        try:
            value = parse_json(body_bytes)
        except ValueError as e:
            raise ApiSchemaError("%s: the body is not JSON (%s): %s" %
                                 (what, e, _shown(body_bytes))) from None
        errors = sorted(self.validator(schema).iter_errors(value),
                        key=lambda e: (list(map(str, e.absolute_path)), e.message))
        if errors:
            lines = ["%s: the body does not match its schema:" % what]
            for e in errors[:SHOWN_ERRORS]:
                lines.append("  at %s: %s" % (_where(e.absolute_path), _leaf(e).message))
            if len(errors) > SHOWN_ERRORS:
                lines.append("  and %d more" % (len(errors) - SHOWN_ERRORS))
            lines.append("  body: " + _shown(body_bytes))
            raise ApiSchemaError("\n".join(lines))
        return value

    def faults(self):
        """What is wrong with the document itself, as lines; none when it is sound."""
        found = []
        meta = jsonschema.Draft202012Validator
        components = self.document.get("components", {})

        def refs(node, where):
            if isinstance(node, dict):
                ref = node.get("$ref")
                if isinstance(ref, str):
                    try:
                        _pointer(self.document, ref)
                    except ApiSchemaError as e:
                        found.append("%s: %s" % (where, e))
                for key, value in node.items():
                    refs(value, where + "/" + str(key))
            elif isinstance(node, list):
                for i, value in enumerate(node):
                    refs(value, where + "/" + str(i))

        refs(self.document, "")
        if found:
            return found  # the schemas cannot be tried before their references lead somewhere

        def check_schema(where, schema):
            try:
                meta.check_schema(schema)
            except jsonschema.SchemaError as e:
                found.append("%s: not a JSON Schema: %s" % (where, e.message))
                return False
            return True

        for name, schema in components.get("schemas", {}).items():
            where = "components/schemas/" + name
            if not check_schema(where, schema):
                continue
            for i, example in enumerate(schema.get("examples", [])):
                for e in self.validator(schema).iter_errors(example):
                    found.append("%s: example %d at %s: %s" %
                                 (where, i, _where(e.absolute_path), _leaf(e).message))

        for template, item in self.document.get("paths", {}).items():
            named = set(re.findall(r"\{([^}]+)\}", template))
            shared = [self._resolved(p) for p in item.get("parameters", [])]
            for method in METHODS:
                operation = item.get(method)
                if operation is None:
                    continue
                where = "%s %s" % (method.upper(), template)
                own = [self._resolved(p) for p in operation.get("parameters", [])]
                for parameter in shared + own:
                    check_schema("%s parameter %s" % (where, parameter.get("name")),
                                 parameter.get("schema", {}))
                declared = {p["name"] for p in shared + own if p.get("in") == "path"}
                if named != declared:
                    found.append("%s: path parameters %s, declared %s" %
                                 (where, sorted(named), sorted(declared)))
                body = operation.get("requestBody")
                if body:
                    for media, entry in self._resolved(body).get("content", {}).items():
                        check_schema("%s request %s" % (where, media), entry.get("schema", {}))
                for status, response in operation.get("responses", {}).items():
                    for media, entry in self._resolved(response).get("content", {}).items():
                        check_schema("%s %s %s" % (where, status, media), entry.get("schema", {}))
        return found


def _leaf(error):
    """The most telling error of a oneOf/anyOf/allOf failure: the deepest in its context."""
    while error.context:
        error = jsonschema.exceptions.best_match(error.context)
    return error


_loaded = None


def check(method, path_template, status, body_bytes, content_type=None):
    """ApiSchema.check against docs/openapi.yaml, loaded once."""
    global _loaded
    if _loaded is None:
        _loaded = ApiSchema()
    return _loaded.check(method, path_template, status, body_bytes, content_type)


def main(argv):
    path = argv[1] if len(argv) > 1 else DOCUMENT
    try:
        faults = ApiSchema(path).faults()
    except (OSError, yaml.YAMLError, ApiSchemaError) as e:
        print("%s: %s" % (path, e), file=sys.stderr)
        return 2
    for line in faults:
        print("%s: %s" % (path, line), file=sys.stderr)
    if faults:
        return 1
    print("%s: every schema, example and path parameter is sound" % path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
