// An OpenID Connect provider on a free 127.0.0.1 port for the desktop sign-in tests: one account,
// one installed-application client (loopback redirects on any port, PKCE S256 required), and a
// sign-in page with a login form and a "Deny" button that a stand-in browser submits.
//   node oidc-provider.mjs IDENTITY_INFO_JSON
// The client is the one the build gives the binary (CLIENT_ID, and CLIENT_SECRET when set, from
// the identity service's build information). Prints "ISSUER LOGIN" on one line once it listens.
import { generateKeyPairSync, randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import Provider from 'oidc-provider';

const account = { sub: '104729001', email: 'ada.lovelace@example.com', name: 'Ada Lovelace' };

const info = JSON.parse(readFileSync(process.argv[2], 'utf8'));
if (!info.CLIENT_ID) {
  console.error('no CLIENT_ID in', process.argv[2]);
  process.exit(1);
}
const client = {
  client_id: info.CLIENT_ID,
  application_type: 'native',
  // Any port of this address: the loopback rule of installed applications.
  redirect_uris: ['http://127.0.0.1/'],
  grant_types: ['authorization_code'],
  response_types: ['code'],
  ...(info.CLIENT_SECRET
    ? { client_secret: info.CLIENT_SECRET, token_endpoint_auth_method: 'client_secret_post' }
    : { token_endpoint_auth_method: 'none' }),
};

const { privateKey } = generateKeyPairSync('rsa', { modulusLength: 2048 });
const server = createServer();
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const issuer = `http://127.0.0.1:${server.address().port}`;

const provider = new Provider(issuer, {
  clients: [client],
  jwks: { keys: [{ ...privateKey.export({ format: 'jwk' }), kid: 'signing', use: 'sig', alg: 'RS256' }] },
  cookies: { keys: [randomBytes(32).toString('hex')] },
  pkce: { required: () => true },
  claims: { openid: ['sub'], email: ['email', 'email_verified'], profile: ['name'] },
  // The identity service reads the e-mail from the id_token, as it does with Google's.
  conformIdTokenClaims: false,
  features: { devInteractions: { enabled: false } },
  interactions: { url: (ctx, interaction) => `/interaction/${interaction.uid}` },
  findAccount: (ctx, id) =>
    id === account.sub
      ? {
          accountId: id,
          claims: () => ({ sub: id, email: account.email, email_verified: true, name: account.name }),
        }
      : undefined,
});
provider.on('server_error', (ctx, error) => console.error('server error:', error));

const escape = (text) => String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

function signInPage(res, uid, message = '') {
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  res.end(`<!doctype html><title>Sign in</title>
${message ? `<p role="alert">${escape(message)}</p>` : ''}
<form method="post" action="/interaction/${escape(uid)}/login">
<input type="email" name="login"><button type="submit">Sign in</button></form>
<form method="post" action="/interaction/${escape(uid)}/abort"><button type="submit">Deny</button></form>`);
}

async function formBody(req) {
  let body = '';
  for await (const chunk of req) {
    body += chunk;
  }
  return new URLSearchParams(body);
}

const providerHandler = provider.callback();
server.on('request', async (req, res) => {
  const route = /^\/interaction\/([\w-]+)(?:\/(login|abort))?$/.exec(new URL(req.url, issuer).pathname);
  if (!route) {
    providerHandler(req, res);
    return;
  }
  try {
    const details = await provider.interactionDetails(req, res);
    if (route[1] !== details.uid) {
      throw new Error('not the pending interaction');
    }
    if (req.method === 'GET' && !route[2]) {
      signInPage(res, details.uid);
    } else if (req.method === 'POST' && route[2] === 'abort') {
      await provider.interactionFinished(
        req, res, { error: 'access_denied', error_description: 'End-User aborted interaction' },
        { mergeWithLastSubmission: false });
    } else if (req.method === 'POST' && route[2] === 'login') {
      if ((await formBody(req)).get('login') !== account.email) {
        signInPage(res, details.uid, 'No such account.');
        return;
      }
      // Login and consent in one step: the account grants what the client asked for.
      const grant = new provider.Grant({ accountId: account.sub, clientId: details.params.client_id });
      grant.addOIDCScope(details.params.scope);
      const grantId = await grant.save();
      await provider.interactionFinished(
        req, res, { login: { accountId: account.sub }, consent: { grantId } }, { mergeWithLastSubmission: false });
    } else {
      res.writeHead(405).end();
    }
  } catch (error) {
    console.error('interaction failed:', error.message);
    if (!res.headersSent) {
      res.writeHead(400, { 'Content-Type': 'text/plain' }).end('The sign-in request is not valid.');
    }
  }
});

console.log(`${issuer} ${account.email}`);
process.on('SIGTERM', () => server.close(() => process.exit(0)));
