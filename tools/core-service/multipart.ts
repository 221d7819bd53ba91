// multipart/form-data bodies, as the document upload sends them.
import { HttpError } from "./http";

export const maxUploadBytes = 209_715_200;
// Room for the part headers and boundaries around the largest file.
export const maxUploadBodyBytes = maxUploadBytes + 64 * 1024;

export interface FormPart {
  name: string;
  filename?: string;
  contentType: string;
  data: Buffer;
}

/** The parsed form; the request log shows the parts without their bytes. */
export class MultipartBody {
  private readonly summary;

  constructor(private parts: FormPart[]) {
    this.summary = parts.map(({ name, filename, contentType, data }) => ({
      name,
      filename,
      content_type: contentType,
      size: data.length,
    }));
  }

  part(name: string): FormPart | undefined {
    return this.parts.find((part) => part.name === name);
  }

  /** Lets the bytes go once the upload is stored; the log keeps the summary. */
  release(): void {
    this.parts = [];
  }

  toJSON() {
    return { parts: this.summary };
  }
}

function headerParameter(header: string, name: string): string | undefined {
  const match =
    new RegExp(`;\\s*${name}="([^"]*)"`, "i").exec(header) ?? new RegExp(`;\\s*${name}=([^;]*)`, "i").exec(header);
  return match?.[1].trim();
}

export function readMultipart(body: Buffer, contentType: string): MultipartBody {
  if (!/^multipart\/form-data\s*;/i.test(contentType)) {
    throw new HttpError(415, "Il corpo della richiesta deve essere multipart/form-data.");
  }
  const boundary = headerParameter(contentType, "boundary");
  if (!boundary) throw new HttpError(400, "Corpo multipart senza boundary.");
  const delimiter = Buffer.from(`--${boundary}`);
  const malformed = () => new HttpError(400, "Corpo multipart malformato.");
  let at = body.indexOf(delimiter);
  if (at < 0) throw malformed();
  const parts: FormPart[] = [];
  for (;;) {
    at += delimiter.length;
    if (body.subarray(at, at + 2).toString("latin1") === "--") break;
    if (body.subarray(at, at + 2).toString("latin1") !== "\r\n") throw malformed();
    const headersEnd = body.indexOf("\r\n\r\n", at);
    if (headersEnd < 0) throw malformed();
    const headers = body
      .subarray(at + 2, headersEnd)
      .toString("utf8")
      .split("\r\n");
    const next = body.indexOf(Buffer.concat([Buffer.from("\r\n"), delimiter]), headersEnd + 4);
    if (next < 0) throw malformed();
    const disposition = headers.find((line) => /^content-disposition:/i.test(line)) ?? "";
    const type = headers.find((line) => /^content-type:/i.test(line));
    const name = headerParameter(disposition, "name");
    if (name === undefined) throw malformed();
    parts.push({
      name,
      filename: headerParameter(disposition, "filename"),
      contentType: type ? type.slice(type.indexOf(":") + 1).trim() : "application/octet-stream",
      data: body.subarray(headersEnd + 4, next),
    });
    at = next + 2;
  }
  return new MultipartBody(parts);
}
