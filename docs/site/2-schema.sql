-- As a superuser, in the database trellion (sudo -u postgres psql -d trellion -f 2-schema.sql).
REVOKE ALL ON DATABASE trellion FROM PUBLIC;
GRANT CONNECT ON DATABASE trellion TO trellion_sensor, trellion_report;
REVOKE CREATE ON SCHEMA public FROM PUBLIC;
CREATE SCHEMA trellion AUTHORIZATION trellion_admin;
GRANT USAGE ON SCHEMA trellion TO trellion_sensor, trellion_report;
ALTER DATABASE trellion SET search_path = trellion;
