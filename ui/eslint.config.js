// Lint rules for the UI: TypeScript and React hooks rules, and the import
// layering app → features → components, hooks → lib, with no feature reaching into another.
import { readdirSync } from 'node:fs';
import js from '@eslint/js';
import importPlugin from 'eslint-plugin-import';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

const features = readdirSync(new URL('./src/features', import.meta.url), { withFileTypes: true })
  .filter((d) => d.isDirectory())
  .map((d) => d.name);

const layers = [
  {
    target: './src/lib',
    from: ['./src/app', './src/features', './src/components', './src/hooks', './src/i18n'],
    message: 'lib/ holds plain modules: it imports no app, feature, component, hook or i18n code.',
  },
  {
    target: ['./src/hooks', './src/i18n'],
    from: ['./src/app', './src/features'],
    message: 'Shared hooks and texts import no app or feature code.',
  },
  {
    target: './src/components',
    from: ['./src/app', './src/features'],
    message: 'Shared components import no app or feature code: they take what they show as props.',
  },
  { target: './src/features', from: './src/app', message: 'Features never import the app that composes them.' },
  ...features.map((f) => ({
    target: `./src/features/${f}`,
    from: './src/features',
    except: [`./${f}`],
    message: 'No feature imports another: shared code goes to lib/ (or hooks/), composition to app/.',
  })),
];

export default tseslint.config(
  { ignores: ['node_modules/', 'screenshots/', 'public/'] },
  js.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    extends: [tseslint.configs.recommended],
    languageOptions: { globals: globals.browser },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    plugins: { import: importPlugin, 'react-hooks': reactHooks },
    settings: {
      ...importPlugin.flatConfigs.typescript.settings,
      'import/resolver': { node: { extensions: ['.ts', '.tsx', '.js'] } },
    },
    rules: {
      ...reactHooks.configs.flat.recommended.rules,
      'import/no-cycle': 'error',
      'import/no-self-import': 'error',
      'import/no-duplicates': 'error',
      'import/no-restricted-paths': ['error', { zones: layers }],
    },
  },
  // Panel frames start with control bytes, which the tests match.
  { files: ['src/**/*.test.{ts,tsx}'], rules: { 'no-control-regex': 'off' } },
  {
    files: ['**/*.{js,mjs}'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
