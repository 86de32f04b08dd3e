// Lint rules of the TypeScript/Vue client, its tests and the JavaScript test tools.
// Layout is prettier's job (eslint-config-prettier turns the overlapping rules off).
import js from '@eslint/js';
import prettier from 'eslint-config-prettier';
import vue from 'eslint-plugin-vue';
import globals from 'globals';
import tseslint from 'typescript-eslint';

// The client's layers point one way: ui → call → conference, service; host is the one typed
// host surface. A lower layer never imports an upper one.
const layerRule = (...upper) => ({
  'no-restricted-imports': [
    'error',
    {
      patterns: upper.map((layer) => ({
        regex: `(^|/)(\\.\\./)+${layer}(/|$)|^client/${layer}(/|$)`,
        message: `this layer must not import from client/${layer}`,
      })),
    },
  ],
});

export default tseslint.config(
  { ignores: ['build*/**', 'node_modules/**', '.stack*/**', '**/node_modules/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  ...vue.configs['flat/recommended'],
  {
    files: ['**/*.vue'],
    languageOptions: { parserOptions: { parser: tseslint.parser, extraFileExtensions: ['.vue'] } },
  },
  {
    files: ['client/**/*.{ts,vue}', 'host/shell/**/*.ts', 'tests/**/*.ts', '*.config.ts', 'env.d.ts'],
    languageOptions: {
      globals: { ...globals.browser },
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname, extraFileExtensions: ['.vue'] },
    },
    rules: {
      // A promise nobody awaits loses its failure; these find it.
      '@typescript-eslint/no-floating-promises': 'error',
      '@typescript-eslint/no-misused-promises': ['error', { checksVoidReturn: { attributes: false } }],
      '@typescript-eslint/await-thenable': 'error',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      eqeqeq: ['error', 'always', { null: 'ignore' }],
    },
  },
  {
    files: ['**/*.{js,mjs}'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  { files: ['client/conference/**'], rules: layerRule('call', 'ui', 'service') },
  { files: ['client/service/**'], rules: layerRule('call', 'ui', 'conference') },
  { files: ['client/call/**'], rules: layerRule('ui') },
  { files: ['client/host/**'], rules: layerRule('call', 'ui', 'conference', 'service') },
  // Test fakes and rigs live in client/testing, which only tests import: the app never
  // bundles them.
  {
    files: ['client/**/*.{ts,vue}'],
    ignores: ['client/**/*.test.ts', 'client/testing/**'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [{ regex: '(^|/)testing(/|$)', message: 'product code must not import from client/testing' }],
        },
      ],
    },
  },
  prettier,
);
