// The stand-in's test certificate authority and server certificate, made with the openssl CLI at the
// first start and kept in the state folder (under the build tree, never in the repository).
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export const serviceHostName = 'api.quorvelle.test';

function openssl(args, cwd) {
  execFileSync('openssl', args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });
}

// Returns {caFile, key, cert}; `caFile` is what a client trusts. Existing files are reused.
export function ensureCertificates(stateDir) {
  mkdirSync(stateDir, { recursive: true, mode: 0o700 });
  const caFile = join(stateDir, 'ca.pem');
  const caKey = join(stateDir, 'ca-key.pem');
  const serverCert = join(stateDir, 'server.pem');
  const serverKey = join(stateDir, 'server-key.pem');
  if (!existsSync(caFile) || !existsSync(caKey)) {
    rmSync(serverCert, { force: true });
    openssl(['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
      '-keyout', caKey, '-out', caFile, '-days', '3650', '-subj', '/CN=Quorvelle local test authority',
      '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign'], stateDir);
    chmodSync(caKey, 0o600);
  }
  if (!existsSync(serverCert) || !existsSync(serverKey)) {
    const request = join(stateDir, 'server.csr');
    const extensions = join(stateDir, 'server.ext');
    writeFileSync(extensions, [
      `subjectAltName=DNS:${serviceHostName},DNS:localhost,IP:127.0.0.1,IP:::1`,
      'basicConstraints=critical,CA:FALSE',
      'keyUsage=critical,digitalSignature',
      'extendedKeyUsage=serverAuth',
      '',
    ].join('\n'));
    openssl(['req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', serverKey,
      '-out', request, '-subj', `/CN=${serviceHostName}`], stateDir);
    chmodSync(serverKey, 0o600);
    openssl(['x509', '-req', '-in', request, '-CA', caFile, '-CAkey', caKey, '-CAcreateserial', '-out', serverCert,
      '-days', '825', '-sha256', '-extfile', extensions], stateDir);
    rmSync(request, { force: true });
    rmSync(extensions, { force: true });
  }
  return { caFile, key: readFileSync(serverKey), cert: readFileSync(serverCert) };
}
