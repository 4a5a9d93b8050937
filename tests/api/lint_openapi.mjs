// Lints an OpenAPI 3.1 document: its shape against the OpenAPI schema and every $ref
// resolving, with the validator pinned in package-lock.json beside this file. Prints each
// fault with where it lies and exits 1 when there is one, 2 when the document cannot be
// read.
//
//   node lint_openapi.mjs FILE [NODE_MODULES]
//
// NODE_MODULES is where `npm ci` put the validator (the build tree's copy); the
// node_modules beside this file when not given.
import { readFile } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { exit, argv } from "node:process";
import { fileURLToPath, pathToFileURL } from "node:url";

const [file, modules = join(dirname(fileURLToPath(import.meta.url)), "node_modules")] =
  argv.slice(2);
if (!file) {
  console.error("usage: node lint_openapi.mjs FILE [NODE_MODULES]");
  exit(2);
}

const name = "@seriousme/openapi-schema-validator";
const manifest = JSON.parse(await readFile(join(modules, name, "package.json"), "utf-8"));
const { Validator } = await import(pathToFileURL(join(modules, name, manifest.main ?? "index.js")).href);

let text;
try {
  text = await readFile(resolve(file), "utf-8");
} catch (error) {
  console.error(`${file}: cannot be read: ${error.message}`);
  exit(2);
}

const validator = new Validator();
const result = await validator.validate(text);
const version = validator.version;
if (version !== "3.1") {
  console.error(`${file}: not an OpenAPI 3.1 document (it says ${version ?? "no version"})`);
  exit(1);
}
if (!result.valid) {
  const errors = Array.isArray(result.errors) ? result.errors : [{ message: String(result.errors) }];
  for (const error of errors) {
    const where = error.instancePath || "/";
    const detail = error.params ? " " + JSON.stringify(error.params) : "";
    console.error(`${file}: ${where}: ${error.message}${detail}`);
  }
  console.error(`${file}: ${errors.length} fault(s) (validator ${manifest.version})`);
  exit(1);
}
console.log(`${file}: a valid OpenAPI ${version} document (validator ${manifest.version})`);
