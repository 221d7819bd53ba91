import type { InputHTMLAttributes, ReactNode } from "react";
import type { AuthForms, SessionStore } from "./sessionState";
import { SecretInput, TextInput, UnmarkedInput } from "../shared/ui";

type TextField = { [K in keyof AuthForms]: AuthForms[K] extends string ? K : never }[keyof AuthForms];

/** A text field of the sign-in and enrolment forms, bound to its member of the root state. */
export function BoundInput({
  forms,
  update,
  field,
  type,
  icon,
  unmarked,
  ...props
}: InputHTMLAttributes<HTMLInputElement> & {
  forms: AuthForms;
  update: SessionStore["update"];
  field: TextField;
  icon?: ReactNode;
  /** A visible field whose text must still stay out of the markup (the enrolment token). */
  unmarked?: boolean;
}) {
  if (type === "password") {
    return <SecretInput {...props} value={forms[field]} onValue={(value) => update({ [field]: value })} />;
  }
  if (unmarked) {
    return <UnmarkedInput {...props} value={forms[field]} onValue={(value) => update({ [field]: value })} />;
  }
  return (
    <TextInput
      {...props}
      type={type}
      icon={icon}
      value={forms[field]}
      onChange={(event) => update({ [field]: event.target.value })}
    />
  );
}
