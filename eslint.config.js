import js from "@eslint/js";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import { createNodeResolver, importX } from "eslint-plugin-import-x";

// The web client's layers, top to bottom (docs/architecture.md): a folder imports only the folders
// listed for it. Features import each other only where one embeds the other.
const below = {
  foundation: [],
  crypto: ["foundation"],
  requests: ["foundation", "crypto"],
  shared: ["foundation", "crypto", "requests"],
};
const featureBase = [...below.shared, "shared"];
const allowed = {
  ...below,
  messaging: [...featureBase, "voice"],
  vault: featureBase,
  voice: featureBase,
  quorum: featureBase,
  session: featureBase,
  app: [...featureBase, "messaging", "vault", "voice", "quorum", "session"],
};

const layerZones = Object.entries(allowed).map(([folder, imports]) => ({
  target: `./web/${folder}`,
  from: "./web",
  except: [`./${folder}`, ...imports.map((name) => `./${name}`)],
  message: `web/${folder} may import only ${imports.length ? imports.map((name) => `web/${name}`).join(", ") : "itself"} (see docs/architecture.md).`,
}));

export default tseslint.config(
  { ignores: ["node_modules", "dist", "build", "test-results"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["web/**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks },
    rules: { ...reactHooks.configs.recommended.rules },
  },
  {
    files: ["web/**/*.{ts,tsx}"],
    plugins: { "import-x": importX },
    settings: {
      "import-x/resolver-next": [createNodeResolver({ extensions: [".ts", ".tsx", ".js"] })],
    },
    rules: {
      "import-x/no-restricted-paths": [
        "error",
        {
          zones: [
            ...layerZones,
            { target: "./web", from: "./web/main.tsx", message: "Nothing imports the entry point." },
          ],
        },
      ],
    },
  },
  {
    files: ["scripts/**/*.mjs"],
    languageOptions: { globals: { console: "readonly", process: "readonly" } },
  },
);
